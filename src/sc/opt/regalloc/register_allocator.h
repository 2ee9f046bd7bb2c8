#pragma once

#include <span>
#include <vector>

#include "sc/opt/regalloc/live_ranges.h"

namespace vek::sc {

/// Values that an instruction reads as a run of registers, first to last. The allocator gives them consecutive
/// registers where it can; where it cannot, each still gets a register of its own, so the code stays right.
using RegisterGroup = std::vector<IRInst*>;

/// One attempt to colour the live ranges. Two ranges interfere only where the same channel of both is in use, so
/// values in different channels share a register freely.
class RegisterAllocator {
 public:
  /// With `stopWhenUncolorable`, for a unit that cannot spill, the graph is left unbuilt once some point of the
  /// program is found to need more registers than the unit has: no colouring can succeed then.
  /// `firstVisit` is called on each instruction as the live ranges are found.
  RegisterAllocator(FlowGraph& graph, std::span<const RegisterGroup> groups = {}, bool stopWhenUncolorable = false,
                    const LiveRanges::FirstVisit& firstVisit = {});

  /// Merges the two ends of plain moves, the most frequent first; if `conservative`, only where that cannot make
  /// the graph harder to colour.
  void coalesceCopies(bool conservative);
  /// False when some ranges found no register.
  bool colorRanges();
  /// The graph holds values live at once that need more registers than there are, whatever the colouring.
  bool isUncolorable() const { return uncolorable_; }

  /// The range that holds a value, after coalescing; -1 if it needs none.
  int rangeOf(const IRInst& def);
  /// What gets a register, as the live ranges found it; colouring changes nothing of the code.
  std::span<const LiveRanges::Placement> placements() const { return live_.placements(); }
  std::span<IRInst* const> plainMoves() const { return live_.plainMoves(); }
  /// The range that a live range has become by coalescing.
  int mergedRange(int range) { return representative(range); }
  int colorOf(int range) const { return ranges_[range].color; }
  bool isSpilled(int range) const { return range >= 0 && ranges_[range].spilled; }
  int spillCount() const;

 private:
  struct Range {
    int parent;
    std::vector<int> neighbours;
    /// The other ends of moves that could not be merged; their colours are tried first.
    std::vector<int> partners;
    int color = -1;
    bool fixed = false;
    bool neverSpill = false;
    bool spilled = false;
    double spillCost = 0;
    int group = -1;
  };

  class LiveSet;

  /// `live` is one empty set for each channel; the walk leaves them empty again. With `stopWhenUncolorable`, it
  /// ends early where it finds the graph uncolourable.
  void buildInterference(const IRBlock& block, std::vector<LiveSet>& live, bool stopWhenUncolorable);
  void computeSpillCosts(const IRBlock& block);
  /// Leaves each range with the representatives of its neighbours, each once.
  void compactNeighbours();

  int representative(int range);
  bool interferes(int a, int b);
  bool coalesce(int a, int b, bool conservative);

  std::vector<int> simplify();
  std::vector<bool> busyColors(int range) const;
  bool isFree(const std::vector<bool>& busy, int color) const;
  int findColor(int range);
  void addGroup(const RegisterGroup& group);
  /// Colours every member; false when the group could not be kept together.
  bool colorGroup(int group);
  void spillFor(int range);

  FlowGraph& graph_;
  LiveRanges live_;
  int registerCount_;
  bool uncolorable_ = false;
  std::vector<Range> ranges_;
  std::vector<std::vector<int>> groups_;
};

}  // namespace vek::sc
