#pragma once

#include "base/assert.h"
#include "base/flags.h"
#include "sc/arena.h"
#include "sc/ir/instruction.h"
#include "sc/ir/intrusive_range.h"

namespace vek::sc {

enum class BlockKind : uint8_t {
  Simple,
  Entry,
  Exit,
  IfHeader,
  IfFooter,
  LoopHeader,
  LoopFooter,
  PostLoopFooter,
  Break,
  Continue,
  Barrier,
  Any,     ///< Runs for the whole quad.
  Mirror,  ///< Runs for the pixels that took the other arm, so that derivatives are defined.
};

enum class BlockFlag : uint32_t {
  HasFetch = 0x1,
  HasMemoryAccess = 0x2,
  HasKill = 0x4,
  AfterExportAlloc = 0x8,
  HasTextureKill = 0x10,
  AlwaysRuns = 0x40,
  JumpOverArms = 0x400,        ///< Of an if: worth a jump when no lane takes an arm.
  Divergent = 0x800,           ///< Of an if: neighbouring pixels are likely to disagree.
  PrefersPredication = 0x800,  ///< Of a header: so short that the stack would cost more than it saves.
  Emulated = 0x1000,           ///< Of a header: done by predication instead of the hardware's stack.
  OnLoopPath = 0x2000,
  StartsClause = 0x4000,
  WholeQuad = 0x8000,
  FeedsPosition = 0x10000,
  NeedsBarrier = 0x20000,
};
VEK_FLAGS(BlockFlag);

using InstRange = IntrusiveRange<IRInst, &IRInst::next>;
using ReverseInstRange = IntrusiveRange<IRInst, &IRInst::prev>;

/// A straight run of instructions between two markers. The kinds that open and close structured
/// control flow derive from it (see regions.h). Make one with `FlowGraph::newBlock`.
class IRBlock {
 public:
  explicit IRBlock(FlowGraph& graph, BlockKind kind = BlockKind::Simple);
  IRBlock(const IRBlock&) = delete;

  /// Unique in its graph; indexes per-block tables of `FlowGraph::blockIdLimit` entries.
  int id() const { return id_; }
  FlowGraph& graph() const { return *graph_; }
  BlockKind kind() const { return kind_; }
  const char* kindName() const;
  template <class... More>
  bool is(BlockKind kind, More... more) const {
    return kind_ == kind || (... || (kind_ == more));
  }
  bool isSimple() const { return is(BlockKind::Simple); }
  bool isJump() const { return is(BlockKind::Break, BlockKind::Continue); }
  /// Null when the block is of another kind.
  template <class Block>
  Block* as() {
    return Block::classOf(kind_) ? static_cast<Block*>(this) : nullptr;
  }
  template <class Block>
  const Block* as() const {
    return const_cast<IRBlock*>(this)->as<Block>();
  }

  /// In the graph's list, whose order is that of the emitted code.
  bool isLive() const { return live_; }
  IRBlock* next() const { return next_; }
  IRBlock* prev() const { return prev_; }

  // Instructions. Inserting one that is in a block moves it.

  IRInst* startMarker() const { return start_; }
  IRInst* endMarker() const { return end_; }
  /// Both leave the markers out.
  InstRange instructions() const { return {start_->next(), end_}; }
  ReverseInstRange reverseInstructions() const { return {end_->prev(), start_}; }
  InstRange phis() const { return {start_->next(), firstNonPhi()}; }
  bool isEmpty() const { return instructions().empty(); }
  /// The end marker when there is none.
  IRInst* firstNonPhi() const;

  void insertBefore(IRInst* position, IRInst* inst);
  void insertAfter(IRInst* position, IRInst* inst);
  void append(IRInst* inst) { insertBefore(end_, inst); }
  void prepend(IRInst* inst) { insertAfter(start_, inst); }
  void insertAfterPhis(IRInst* inst) { insertBefore(firstNonPhi(), inst); }

  int countMachineOps() const;
  int countOrdinaryInsts() const;
  bool hasMemoryOrFetch() const;
  bool hasTextureKill() const;

  // Edges. A phi's source i + 1 belongs to predecessor i, so replacing keeps the position.

  IRBlock* successor(int i = 0) const { return i < numSuccessors() ? successors[i] : nullptr; }
  IRBlock* predecessor(int i = 0) const { return i < numPredecessors() ? predecessors[i] : nullptr; }
  int numSuccessors() const { return static_cast<int>(successors.size()); }
  int numPredecessors() const { return static_cast<int>(predecessors.size()); }
  /// -1 when absent.
  int indexOfPredecessor(const IRBlock* block) const;
  int phiSourceIndex(const IRBlock* predecessor) const { return indexOfPredecessor(predecessor) + 1; }
  IRBlock* firstSimpleOrEntryPredecessor() const;
  IRBlock* firstSimpleOrExitSuccessor() const;

  /// These two change this block's side of an edge only.
  void replaceSuccessor(IRBlock* old, IRBlock* replacement);
  void replacePredecessor(IRBlock* old, IRBlock* replacement);
  /// this -> succ becomes this -> middle -> succ.
  void splitEdge(IRBlock* succ, IRBlock* middle);
  /// old -> this becomes replacement -> this.
  void redirectPredecessor(IRBlock* old, IRBlock* replacement);
  /// this -> old becomes this -> replacement.
  void redirectSuccessor(IRBlock* old, IRBlock* replacement);
  /// pred -> this -> succ becomes pred -> succ.
  void bypass(IRBlock* pred, IRBlock* succ);
  /// Bypasses the block and removes it from the graph.
  void removeBetween(IRBlock* pred, IRBlock* succ);
  /// Drops the block with its instructions and whatever edges it still has.
  void removeFromFlowGraph();

  /// The header of the innermost if or loop around the block, or null.
  IRBlock* findEnclosingBlock() const;

  // Dominance, as of the last `ComputeDominators`.

  /// Whether this block dominates `other`.
  bool isSameOrAncestorOf(const IRBlock* other) const;
  IRBlock* commonAncestor(IRBlock* other);

  Flags<BlockFlag> flags;
  int loopDepth = 0;
  int frequencyLevel = 0;
  ArenaVector<IRBlock*> successors;
  ArenaVector<IRBlock*> predecessors;
  IRBlock* immediateDominator = nullptr;
  ArenaVector<IRBlock*> dominatorChildren;
  ArenaVector<IRBlock*> dominanceFrontier;
  uint32_t visitMark = 0;

 private:
  friend class FlowGraph;
  friend class IRInst;

  /// Gives `inst`, just linked, a place between its neighbours'. Where each insertion goes in front of the one before,
  /// as when many instructions are moved behind one, it takes a place near that one's, so that the run finds room
  /// between its neighbours for long.
  void place(IRInst* inst) const;
  /// Gives the instructions places far apart in their order, so that most insertions find a place between two, and
  /// the end marker the last place of all, so that appending finds one too.
  void numberInstructions() const;
  /// Gives `inst`, which found no place between its neighbours, one by spreading the places of the stretch around it
  /// over the smallest range of places that is sparse enough, so that many insertions at one point cost little more
  /// each than one. Evenly, unless `inst` is part of a run: then the room in front of it is kept for the run.
  void makeRoomFor(IRInst* inst, bool run) const;
  /// Gives the `count` instructions from `first` up to `end` places evenly apart in the `range` places above `low`.
  static void spread(IRInst* first, const IRInst* end, uint64_t count, uint64_t low, uint64_t range);
  static constexpr uint64_t kPlaceSpacing = uint64_t{1} << 20;
  /// An insertion in a run takes this part of the room in front of the one before.
  static constexpr uint64_t kRunShare = 16;
  /// The fewest places between two instructions that a stretch is spread to.
  static constexpr uint64_t kLeastSpreadGap = 64;

  FlowGraph* graph_;
  int id_;
  BlockKind kind_;
  bool live_ = false;
  IRBlock* prev_ = nullptr;
  IRBlock* next_ = nullptr;
  IRInst* start_;
  IRInst* end_;
  /// Whether the places of the instructions rise along the list; an insertion that finds no place between its
  /// neighbours clears it, and the next comparison numbers them again.
  mutable bool placesKnown_ = false;
  /// The instruction that was placed last; only compared, as it may have gone since.
  mutable const IRInst* lastPlaced_ = nullptr;
};

bool HasFlowEdge(const IRBlock* from, const IRBlock* to);
/// Does nothing when the edge exists.
void AddFlowEdge(IRBlock* from, IRBlock* to);
/// The phis of `to` lose the edge's source.
void RemoveFlowEdge(IRBlock* from, IRBlock* to);
/// `replacement` takes over the edges into `first` and out of `last`.
void TransferFlowEdges(IRBlock* first, IRBlock* last, IRBlock* replacement);

}  // namespace vek::sc
