#pragma once

#include <bit>
#include <cstdint>
#include <deque>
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
  bool isFetch = false;
  bool breaksClause = false;
  /// Its result may go to any channel.
  bool movable = false;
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

  bool isAlu() const { return !isFetch && !breaksClause; }
};

/// The instructions of a block that have code, but for its test, in their order, and what each must wait for.
/// Its nodes, edges and index live in the scratch arena, which takes them back at once when the pass ends: nothing
/// of it is destroyed piece by piece.
class DependenceGraph {
 public:
  explicit DependenceGraph(IRBlock& block);

  using Nodes = std::deque<SchedNode, ArenaAllocator<SchedNode>>;
  /// By the address of the instruction: a long block looks up the producer of every read here, so a lookup must
  /// touch one run of slots.
  using NodeIndex = FlatTable<uintptr_t, SchedNode*>;

  Nodes& nodes() { return nodes_; }
  const BlockShape& shape() const { return shape_; }
  /// `part` has taken over some of the reads of `whole`, which reads `part` now: `part` gets a node that ranks
  /// like that of `whole`, and the data edges of both follow what they read. What has issued is no longer awaited.
  SchedNode& addPart(SchedNode& whole, IRInst& part);
  /// Once the node's instruction became another operation: the units that it takes and whether its result moves.
  void reviewUnits(SchedNode& node);

 private:
  static uintptr_t KeyOf(const IRInst* inst) { return std::bit_cast<uintptr_t>(inst); }
  /// Null for an instruction outside the block, or one without code.
  SchedNode* nodeOf(const IRInst* inst) const {
    SchedNode* const* node = nodeOf_.find(KeyOf(inst));
    return node ? *node : nullptr;
  }
  void addNode(IRInst& inst, FlatTable<uintptr_t, bool>& outside);
  /// Adds the data edges of the node's reads; `seen` is told of each read, and of the node that produces it if the
  /// block has one.
  template <class Seen>
  void addReads(SchedNode& node, Seen&& seen);
  void addEdge(SchedNode& producer, SchedNode& consumer, int latency, const RegisterRead& read = {});
  void addReads(SchedNode& node);
  void addOrderingEdges();
  void computePriorities();
  void weighNearSuccessors();

  FlowGraph& graph_;
  TargetInfo& machine_;
  Nodes& nodes_;
  NodeIndex& nodeOf_;
  BlockShape shape_;
};

}  // namespace vek::sc
