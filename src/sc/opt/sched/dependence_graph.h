#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "sc/arena.h"
#include "sc/opt/value_reads.h"
#include "sc/opt/vn/flat_table.h"
#include "sc/targets/target_info.h"

namespace vek::sc {

struct SchedNode;

/// How an instruction takes part in what must stay in order: memory and the outputs, or the registers that keep their
/// place through many definitions.
enum class OrderedAccess : uint8_t { None, Read, Write };

/// A value that has its physical register already: an input, or one that the scheduler placed in a block before.
inline bool IsPlaced(const IRInst& def) { return def.has(InstFlag::FixedRegister) && def.hasUnpinnedRegDest(); }

/// A channel of a physical register.
struct PlacedChannel {
  int reg;
  int channel;
};

/// Kept in both nodes' lists, so it is kept small: a long block has several for each instruction.
struct SchedEdge {
  SchedNode* producer;
  SchedNode* consumer;
  /// Of a data edge: the instruction that reads the value (the consumer's own, or one folded into it). An edge that
  /// only orders has none.
  IRInst* reader = nullptr;
  int latency = 0;
  /// Of a data edge: the reader's source, and the channel of the producer's result that it reads.
  int16_t source = 0;
  int8_t channel = 0;

  bool carriesData() const { return reader != nullptr; }
};

struct SchedNode : ScheduleNodeBase {
  explicit SchedNode(CompilerArena& arena) : predecessors(arena), successors(arena) {}

  int sequence = 0;
  /// The id of `inst`, which the node index is keyed by.
  uint32_t instId = 0;
  bool isFetch = false;
  bool breaksClause = false;
  /// Its result may go to any channel.
  bool movable = false;
  bool isExport = false;
  OrderedAccess memoryAccess = OrderedAccess::None;
  OrderedAccess indexedAccess = OrderedAccess::None;
  ArenaVector<SchedEdge> predecessors;
  ArenaVector<SchedEdge> successors;

  /// The longest latency path from here to the end of the block.
  int height = 1;
  /// How many fetches follow this node, one after the other, on a path through the block.
  int fetchDepth = 0;
  /// On the way to the position or to a kill, which are wanted early.
  bool critical = false;
  /// A copy of a fixed register for an export, which the allocator will most likely merge away.
  bool mayVanish = false;

  int pendingPredecessors = 0;
  std::array<int, kChannels> pendingUses{};
  int earliestCycle = 0;
  int issueCycle = -1;
  /// As of when it became ready: the channels that issuing it frees, and how it weighs on the units.
  int registerBenefit = 0;
  int spanCost = 0;
  int unitCost = 0;
  /// How often parts of its work have moved to instructions of their own.
  int splits = 0;
  /// Its reads of values that other blocks placed, as the graph found them: `placedReads` entries of the graph's
  /// list from `firstPlacedRead` on. Once something that it reads has changed, only its instruction tells.
  uint32_t firstPlacedRead = 0;
  uint32_t placedReads = 0;
  bool readsChanged = false;

  bool isAlu() const { return !isFetch && !breaksClause; }
};

/// The node of each instruction of the block being scheduled, by instruction id. One table serves every block of the
/// program: a read finds its producer's entry beside those of the instructions around it, and a block costs no more
/// than a few times its own nodes to enter and to clear.
class NodeIndex {
 public:
  explicit NodeIndex(const FlowGraph& graph);

  /// Null for an instruction outside the block, or one without code.
  SchedNode* find(const IRInst* inst) const {
    const auto id = static_cast<size_t>(inst->id());
    return id < nodes_.size() ? nodes_[id] : nullptr;
  }
  /// Gives the node the instruction's id, so that the entry is cleared without the record.
  void enter(const IRInst& inst, SchedNode& node);
  void clear(const SchedNode& node) { nodes_[node.instId] = nullptr; }
  void clearAll() { std::fill(nodes_.begin(), nodes_.end(), nullptr); }
  size_t size() const { return nodes_.size(); }

 private:
  std::vector<SchedNode*> nodes_;
};

/// The instructions of a block that have code, but for its test, in their order, and what each must wait for.
/// Its nodes and edges live in the scratch arena, which takes them back at once when the pass ends: nothing of it is
/// destroyed piece by piece. The block's entries in the index go with the graph.
class DependenceGraph {
 public:
  /// `renewed`: flags that scheduling sets afresh, which the walk that builds the graph clears on each instruction
  /// of the block.
  DependenceGraph(IRBlock& block, NodeIndex& index, Flags<InstFlag> renewed = {});
  DependenceGraph(const DependenceGraph&) = delete;
  DependenceGraph& operator=(const DependenceGraph&) = delete;
  ~DependenceGraph();

  using Nodes = std::deque<SchedNode, ArenaAllocator<SchedNode>>;

  Nodes& nodes() { return nodes_; }
  const BlockShape& shape() const { return shape_; }
  /// The channels of physical registers that the block writes, or that what has no node reads: those the scheduler
  /// must not hand out in this block.
  std::span<const PlacedChannel> heldChannels() const { return held_; }
  std::span<const PlacedChannel> placedReadsOf(const SchedNode& node) const {
    return std::span(placedReads_).subspan(node.firstPlacedRead, node.placedReads);
  }
  /// `part` has taken over some of the reads of `whole`, which reads `part` now: `part` gets a node that ranks
  /// like that of `whole`, and the data edges of both follow what they read. What has issued is no longer awaited.
  SchedNode& addPart(SchedNode& whole, IRInst& part);
  /// Once the node's instruction became another operation: the units that it takes and whether its result moves.
  void reviewUnits(SchedNode& node);

 private:
  static uintptr_t KeyOf(const IRInst* inst) { return std::bit_cast<uintptr_t>(inst); }
  SchedNode* nodeOf(const IRInst* inst) const { return nodeOf_.find(inst); }
  void addNode(IRInst& inst, FlatTable<uintptr_t, bool>& outside);
  /// Of an instruction without a node.
  void holdPlacedReads(IRInst& inst);
  /// Adds the data edges of the node's reads; `seen` is told of each read, and of the node that produces it if the
  /// block has one.
  template <class Seen>
  void addReads(SchedNode& node, Seen&& seen);
  void addEdge(SchedNode& producer, SchedNode& consumer, int latency, const RegisterRead& read = {});
  /// Gives each producer the edges that lead out of it, in the order of their consumers, in one walk over the nodes.
  void listSuccessors();
  void addReads(SchedNode& node);
  void addOrderingEdges();
  void computePriorities();
  void weighNearSuccessors();

  FlowGraph& graph_;
  TargetInfo& machine_;
  Nodes& nodes_;
  NodeIndex& nodeOf_;
  const bool positionFirst_;
  /// While the nodes are added: the edges of the one being added, which its list takes at once. Each list of the
  /// graph so takes one piece of the arena of the size that it needs.
  std::vector<SchedEdge> edges_;
  /// While the nodes are added: how many edges lead out of each, by its sequence.
  std::vector<uint32_t> successorCounts_;
  bool building_ = true;
  std::vector<PlacedChannel> held_;
  std::vector<PlacedChannel> placedReads_;
  BlockShape shape_;
};

}  // namespace vek::sc
