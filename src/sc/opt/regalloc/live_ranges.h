#pragma once

#include <functional>
#include <limits>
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
  /// An instruction with code, and what of it the allocator asks again and again, taken as the ranges were found.
  struct Member {
    IRInst* inst;
    int written;  ///< The range, or -1.
    /// For a plain move that copies one range into another channel for channel, the range copied; else -1.
    int copied;
    /// Where its reads lie in `readsOf`.
    int firstRead;
    int readCount;
    ChannelSet channels;  ///< Those that it writes.
    Flags<InstFlag> flags;
  };

  /// The issue groups of a block, in order. Each group is a run of members, all of which read before any writes.
  class Groups {
   public:
    int size() const { return end_ - first_; }
    bool empty() const { return end_ == first_; }
    std::span<const Member> operator[](int group) const {
      const int begin = starts_[first_ + group];
      return std::span(members_).subspan(begin, starts_[first_ + group + 1] - begin);
    }

   private:
    friend class LiveRanges;
    Groups(std::span<const Member> members, std::span<const int> starts, int first, int end)
        : members_(members), starts_(starts), first_(first), end_(end) {}

    std::span<const Member> members_;
    std::span<const int> starts_;
    int first_;
    int end_;
  };

  /// Which ranges the live sets follow. The liveness of one range does not hang on any other, so following fewer
  /// leaves the answers for those followed as they were.
  enum class Follow { AllRanges, FixedRegisters };

  /// Called on each instruction of the code as the walk comes to it, before the walk reads it, so that work which
  /// must see every instruction can share the walk.
  using FirstVisit = std::function<void(IRInst&)>;

  explicit LiveRanges(FlowGraph& graph, Follow follow = Follow::AllRanges, const FirstVisit& firstVisit = {});

  int count() const { return static_cast<int>(fixedRegisters_.size()); }
  /// -1 for what needs no place: no register at all, or one of an indexed range.
  int rangeOf(const IRInst& def) const;
  /// -1 for a virtual register.
  int fixedRegister(int range) const { return fixedRegisters_[range]; }

  /// Only sets that follow all ranges keep the code of the blocks.
  Groups groupsOf(const IRBlock& block) const {
    const BlockSets& sets = blocks_[block.id()];
    return Groups(members_, groupStarts_, sets.firstGroup, sets.endGroup);
  }
  std::span<const RangeChannel> readsOf(const Member& member) const {
    return std::span(reads_).subspan(member.firstRead, member.readCount);
  }
  /// A definition that gets a register, and the range that holds it.
  struct Placement {
    IRInst* def;
    int range;
  };
  /// What gets a register, in the order of the code: each instruction of the blocks that needs one, and behind it
  /// any definition that it reads which has been taken out of its block. A definition may come more than once, with
  /// the same range each time. Only sets that follow all ranges keep these.
  std::span<const Placement> placements() const { return placements_; }
  /// The moves of the code that change nothing of what they copy, in order.
  std::span<IRInst* const> plainMoves() const { return plainMoves_; }
  /// The bits of the followed channels live at the end of the block, in rising order.
  std::span<const int> liveOut(const IRBlock& block) const { return blocks_[block.id()].liveOut; }
  /// Those live at its start: what it reads before it writes, and what passes through it.
  std::span<const int> liveIn(const IRBlock& block) const { return blocks_[block.id()].liveIn; }

 private:
  /// Each set holds the bits of channels in rising order. A block's sets name only what crosses its edges or is
  /// written in it, so together they grow with the program rather than with blocks times ranges.
  struct BlockSets {
    explicit BlockSets(CompilerArena& arena) : liveIn(arena), liveOut(arena), defined(arena) {}

    int firstGroup = 0;
    int endGroup = 0;
    ArenaVector<int> liveIn;
    ArenaVector<int> liveOut;
    ArenaVector<int> defined;
    /// Blocks whose live-in is live at the end of this one.
    std::vector<IRBlock*> followers;
  };

  /// A register that needs a place, as the walk meets it.
  struct Placed {
    int key;
    int fixedRegister;
  };
  /// What a member has before its key is known to name a range.
  static constexpr int kNoKey = std::numeric_limits<int>::min();

  BlockSets& setsOf(const IRBlock* block) { return blocks_[block->id()]; }
  bool follows(int range) const { return follow_ == Follow::AllRanges || fixedRegisters_[range] >= 0; }
  void recordCode(const FirstVisit& firstVisit, std::vector<Placed>& placed);
  void recordInstruction(IRInst& inst, bool& open, std::vector<Placed>& placed);
  void recordPlacements(IRInst& inst, bool needsPlace);
  void numberRanges(std::span<const Placed> placed);
  int rangeOfKey(int key) const;
  void nameRanges();
  void findBlockSets(IRBlock& block, ArenaBitVector& written);
  void dropCode();
  void findFollowers(IRBlock& block);
  void protectOtherLanes(IRBlock& wholeQuadBlock);
  void solve();

  FlowGraph& graph_;
  const Follow follow_;
  /// Every read of a program looks up its register here by its key: in the plain table, or in the hash table for a
  /// key that lies beyond the numbers that the graph hands out.
  std::vector<int> rangeOfNumber_;
  FlatTable<int, int> rangeOfKey_;
  std::vector<int> fixedRegisters_;
  std::vector<BlockSets> blocks_;
  /// Their ranges hold keys until the walk has seen every register.
  std::vector<Placement> placements_;
  std::vector<IRInst*> plainMoves_;
  /// The code of every block in turn, and where each of its groups begins, with the end of the last group behind.
  std::vector<Member> members_;
  std::vector<RangeChannel> reads_;
  std::vector<int> groupStarts_;
};

}  // namespace vek::sc
