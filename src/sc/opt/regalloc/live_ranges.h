#pragma once

#include <span>
#include <vector>

#include "sc/bit_vector.h"
#include "sc/opt/value_reads.h"
#include "sc/opt/vn/flat_table.h"

namespace vek::sc {

/// One channel of a live range.
struct RangeChannel {
  int range;
  int channel;

  int bit() const { return range * kChannels + channel; }
};

/// The program as the allocator sees it: one dense number for each register that it must place or keep clear of,
/// and where each channel of each is live.
class LiveRanges {
 public:
  struct Member {
    IRInst* inst;
    int written;  ///< The range, or -1.
    std::vector<RangeChannel> reads;
  };
  using Group = std::vector<Member>;

  /// Which ranges the live sets follow. The liveness of one range does not hang on any other, so following fewer
  /// leaves the answers for those followed as they were.
  enum class Follow { AllRanges, FixedRegisters };

  explicit LiveRanges(FlowGraph& graph, Follow follow = Follow::AllRanges);

  int count() const { return static_cast<int>(fixedRegisters_.size()); }
  /// -1 for what needs no place: no register at all, or one of an indexed range.
  int rangeOf(const IRInst& def) const;
  /// -1 for a virtual register.
  int fixedRegister(int range) const { return fixedRegisters_[range]; }

  const std::vector<Group>& groupsOf(const IRBlock& block) const { return blocks_[block.id()].groups; }
  /// The bits of the followed channels live at the end of the block, in rising order.
  std::span<const int> liveOut(const IRBlock& block) const { return blocks_[block.id()].liveOut; }
  /// Those live at its start: what it reads before it writes, and what passes through it.
  std::span<const int> liveIn(const IRBlock& block) const { return blocks_[block.id()].liveIn; }

 private:
  /// Each set holds the bits of channels in rising order. A block's sets name only what crosses its edges or is
  /// written in it, so together they grow with the program rather than with blocks times ranges.
  struct BlockSets {
    explicit BlockSets(CompilerArena& arena) : liveIn(arena), liveOut(arena), defined(arena) {}

    std::vector<Group> groups;
    ArenaVector<int> liveIn;
    ArenaVector<int> liveOut;
    ArenaVector<int> defined;
    /// Blocks whose live-in is live at the end of this one.
    std::vector<IRBlock*> followers;
  };

  BlockSets& setsOf(const IRBlock* block) { return blocks_[block->id()]; }
  bool follows(int range) const { return follow_ == Follow::AllRanges || fixedRegisters_[range] >= 0; }
  void numberRanges();
  void scanBlock(IRBlock& block, ArenaBitVector& written);
  void findFollowers(IRBlock& block);
  void protectOtherLanes(IRBlock& wholeQuadBlock);
  void solve();

  FlowGraph& graph_;
  const Follow follow_;
  /// Every read of a program looks up its register here.
  FlatTable<int, int> rangeOfKey_;
  std::vector<int> fixedRegisters_;
  std::vector<BlockSets> blocks_;
};

}  // namespace vek::sc
