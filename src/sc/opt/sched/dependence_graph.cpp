#include "sc/opt/sched/dependence_graph.h"

#include <algorithm>

#include "base/bits.h"
#include "sc/ir/flow_graph.h"
#include "sc/opt/record_walk.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

/// Memory and the outputs count as one resource. A kill reads it, so that nothing is written out past one.
OrderedAccess MemoryAccessOf(IRInst& inst) {
  const bool writes = inst.isStoreOp() || inst.isExport() || inst.has(InstFlag::Pinned) ||
                      inst.is(Category::ShareStore, Category::Barrier) || inst.desc().group == OpGroup::Flow;
  if (writes) return OrderedAccess::Write;
  const bool reads = inst.isMemoryAccessNoCb() || inst.is(Category::ShareLoad, Category::Kill, Category::ScalarKill);
  return reads ? OrderedAccess::Read : OrderedAccess::None;
}

bool NamesIndexedRegister(const IRInst& def) {
  const bool relative = def.destIndexing() != Indexing::None && !RegFileIsConstant(def.dest.file);
  return relative || def.dest.file == RegFile::Shared || IsInIndexedRange(def);
}

/// So do the registers that keep their place through many definitions: the relatively addressed and the shared.
/// `readsIndexedRange`: some register that the instruction reads lies in an indexed range.
OrderedAccess IndexedAccessOf(IRInst& inst, bool readsIndexedRange) {
  if (NamesIndexedRegister(inst)) return OrderedAccess::Write;
  bool reads = readsIndexedRange;
  for (int i = 1; i <= inst.numSources(); ++i) reads |= inst.sourceDef(i) && NamesIndexedRegister(*inst.sourceDef(i));
  return reads ? OrderedAccess::Read : OrderedAccess::None;
}

/// Two exports that write apart channels of one output may go in either order, or together.
bool WriteApartChannels(const IRInst& a, const IRInst& b) {
  const auto plain = [](const IRInst& inst) { return inst.isExport() && inst.destIndexing() == Indexing::None; };
  return plain(a) && plain(b) && a.dest.file == b.dest.file && a.dest.number == b.dest.number &&
         (a.writtenChannels() & b.writtenChannels()).empty();
}

/// A copy that value grouping made of a channel of a fixed register, such as a vertex input.
bool CopiesFixedRegister(const IRInst& inst) {
  if (!inst.has(InstFlag::GatherCopy)) return false;
  const IRInst* def = inst.sourceDef(1);
  return def && (!def->hasUnpinnedRegDest() || def->has(InstFlag::FixedRegister));
}

bool OnlyExportsRead(const SchedNode& node) {
  return std::all_of(node.successors.begin(), node.successors.end(),
                     [](const SchedEdge& edge) { return !edge.carriesData() || edge.consumer->isExport; });
}

}  // namespace

NodeIndex::NodeIndex(const FlowGraph& graph) : nodes_(static_cast<size_t>(graph.instIdLimit())) {}

void NodeIndex::enter(const IRInst& inst, SchedNode& node) {
  const auto id = static_cast<size_t>(inst.id());
  if (id >= nodes_.size()) nodes_.resize(id + 1);
  nodes_[id] = &node;
  node.instId = static_cast<uint32_t>(id);
}

DependenceGraph::DependenceGraph(IRBlock& block, NodeIndex& index, Flags<InstFlag> renewed)
    : graph_(block.graph()),
      machine_(graph_.target().targetInfo()),
      nodes_(*graph_.context().scratchArena().make<Nodes>(graph_.context().scratchArena())),
      nodeOf_(index),
      positionFirst_(graph_.isVertex() && !graph_.isOptionEnabled(Option::PositionExportLast)) {
  machine_.resetCounters();
  FlatTable<uintptr_t, bool> outside(graph_.context().scratchArena());
  ListRunAhead ahead(block);
  for (IRInst* inst : block.instructions()) {
    ahead.step();
    inst->flags.clear(renewed);
    if (IsPlaced(*inst)) {
      for (int c : inst->writtenChannels()) held_.push_back({inst->dest.number, c});
    }
    if (!HasCode(*inst) || inst->isBranch()) {
      holdPlacedReads(*inst);
      continue;
    }
    addNode(*inst, outside);
  }
  listSuccessors();
  building_ = false;
  shape_.valuesAtStart = static_cast<int>(outside.size());
  addOrderingEdges();
  computePriorities();
  weighNearSuccessors();
}

DependenceGraph::~DependenceGraph() {
  // The entries of a block that has much of the program lie over much of the index, which is then wiped faster in
  // one sweep than entry by entry.
  constexpr size_t kShareToWipe = 8;
  if (nodes_.size() * kShareToWipe >= nodeOf_.size()) {
    nodeOf_.clearAll();
  } else {
    for (const SchedNode& node : nodes_) nodeOf_.clear(node);
  }
}

void DependenceGraph::addNode(IRInst& inst, FlatTable<uintptr_t, bool>& outside) {
  const TargetInfoCompanion& companion = graph_.target().companion();
  SchedNode& node = nodes_.emplace_back(graph_.context().scratchArena());
  node.inst = &inst;
  node.sequence = static_cast<int>(nodes_.size()) - 1;
  successorCounts_.push_back(0);
  node.usage = machine_.unitUsage(inst);
  node.isFetch = companion.isFetchLike(inst);
  node.breaksClause = companion.isClauseBreaker(inst);
  node.memoryAccess = MemoryAccessOf(inst);
  node.isExport = inst.isExport();
  // What the priorities take from the instruction itself, found while it is at hand; the walk back over the nodes
  // then adds what the node's successors give.
  const bool movesChannels = graph_.isOptionEnabled(Option::MoveResultChannels);
  node.critical = (positionFirst_ && inst.has(InstFlag::FeedsPosition)) || inst.is(Category::Kill);
  node.movable = movesChannels && machine_.canMoveResult(inst);
  node.mayVanish = CopiesFixedRegister(inst);
  node.eitherUnit = movesChannels && machine_.isChannelMovable(inst);
  machine_.accountNode(node);

  bool readsIndexed = false;
  node.firstPlacedRead = static_cast<uint32_t>(placedReads_.size());
  addReads(node, [&](const RegisterRead& read, const SchedNode* producer) {
    readsIndexed |= IsInIndexedRange(*read.producer);
    if (!producer && read.producer != &inst) outside.tryEmplace(KeyOf(read.producer), true);
    if (IsPlaced(*read.producer) && read.producer->block() != inst.block())
      placedReads_.push_back({read.producer->dest.number, read.channel});
  });
  node.placedReads = static_cast<uint32_t>(placedReads_.size()) - node.firstPlacedRead;
  node.indexedAccess = IndexedAccessOf(inst, readsIndexed);
  for (int i = inst.numSources() + 1; i <= inst.lastReadSource(); ++i) {
    if (SchedNode* earlier = nodeOf(inst.sourceDef(i))) addEdge(*earlier, node, 1);
  }
  node.predecessors.assign(edges_.begin(), edges_.end());
  edges_.clear();
  nodeOf_.enter(inst, node);
}

void DependenceGraph::holdPlacedReads(IRInst& inst) {
  if (IsFoldedOperand(inst)) return;
  ForEachRegisterRead(inst, [&](const RegisterRead& read) {
    if (IsPlaced(*read.producer)) held_.push_back({read.producer->dest.number, read.channel});
  });
}

/// A node's producers come before it, so each list has its room by the time the first of its edges comes.
void DependenceGraph::listSuccessors() {
  for (SchedNode& node : nodes_) {
    node.successors.reserve(successorCounts_[static_cast<size_t>(node.sequence)]);
    for (const SchedEdge& edge : node.predecessors) edge.producer->successors.push_back(edge);
  }
  successorCounts_ = {};
}

template <class Seen>
void DependenceGraph::addReads(SchedNode& node, Seen&& seen) {
  ForEachRegisterRead(*node.inst, [&](const RegisterRead& read) {
    SchedNode* producer = nodeOf(read.producer);
    seen(read, producer);
    if (!producer) return;
    // A read through an address projection waits on what the projection loads, not only on the value. A read
    // through another folded operand names no source of the node.
    const IRInst& from = read.reader->isSpecialRegProjection() ? *read.reader : *read.producer;
    const auto latency = machine_.edgeLatency(from, *node.inst, read.reader == node.inst ? read.source : 0);
    addEdge(*producer, node, latency.value_or(machine_.defaultLatency()), read);
  });
}

void DependenceGraph::addReads(SchedNode& node) {
  addReads(node, [](const RegisterRead&, const SchedNode*) {});
}

void DependenceGraph::addEdge(SchedNode& producer, SchedNode& consumer, int latency, const RegisterRead& read) {
  const SchedEdge edge{
      &producer, &consumer, read.reader, latency, static_cast<int16_t>(read.source), static_cast<int8_t>(read.channel)};
  if (building_) {
    edges_.push_back(edge);
    ++successorCounts_[static_cast<size_t>(producer.sequence)];
    if (edge.carriesData() && producer.movable) producer.movable = machine_.readsAnyChannel(*read.reader, read.source);
  } else {
    producer.successors.push_back(edge);
    consumer.predecessors.push_back(edge);
  }
  if (producer.issueCycle < 0) {
    ++consumer.pendingPredecessors;
  } else {
    consumer.earliestCycle = std::max(consumer.earliestCycle, producer.issueCycle + latency);
  }
  if (edge.carriesData()) ++producer.pendingUses[read.channel];
}

SchedNode& DependenceGraph::addPart(SchedNode& whole, IRInst& part) {
  SchedNode& node = nodes_.emplace_back(graph_.context().scratchArena());
  node.inst = &part;
  node.sequence = whole.sequence;
  node.usage = machine_.unitUsage(part);
  node.eitherUnit = graph_.isOptionEnabled(Option::MoveResultChannels) && machine_.isChannelMovable(part);
  node.critical = whole.critical;
  node.fetchDepth = whole.fetchDepth;
  node.height = whole.height + machine_.defaultLatency();
  node.earliestCycle = whole.earliestCycle;
  nodeOf_.enter(part, node);
  node.readsChanged = true;
  whole.readsChanged = true;
  addReads(node);

  std::erase_if(whole.predecessors, [&](const SchedEdge& edge) {
    if (!edge.carriesData()) return false;
    SchedNode& producer = *edge.producer;
    std::erase_if(producer.successors,
                  [&](const SchedEdge& out) { return out.consumer == &whole && out.carriesData(); });
    --producer.pendingUses[edge.channel];
    if (producer.issueCycle < 0) --whole.pendingPredecessors;
    return true;
  });
  addReads(whole);
  return node;
}

void DependenceGraph::reviewUnits(SchedNode& node) {
  const bool movesChannels = graph_.isOptionEnabled(Option::MoveResultChannels);
  node.usage = machine_.unitUsage(*node.inst);
  node.eitherUnit = movesChannels && machine_.isChannelMovable(*node.inst);
  node.movable = movesChannels && machine_.canMoveResult(*node.inst);
  for (const SchedEdge& edge : node.successors) {
    if (edge.carriesData()) node.movable &= machine_.readsAnyChannel(*edge.reader, edge.source);
  }
}

void DependenceGraph::addOrderingEdges() {
  if (!graph_.isOptionEnabled(Option::ReorderInstructions)) {
    for (size_t n = 1; n < nodes_.size(); ++n) addEdge(nodes_[n - 1], nodes_[n], 1);
    return;
  }
  for (const auto accessOf : {&SchedNode::memoryAccess, &SchedNode::indexedAccess}) {
    // The last writes: several only while they write apart channels of one output. `before` is what the first of
    // them waits for, and so what each of them waits for.
    std::vector<SchedNode*> writers, before, readers;
    for (SchedNode& node : nodes_) {
      const OrderedAccess access = node.*accessOf;
      if (access == OrderedAccess::None) continue;
      if (access == OrderedAccess::Write && readers.empty() && !writers.empty() &&
          std::all_of(writers.begin(), writers.end(),
                      [&](const SchedNode* writer) { return WriteApartChannels(*writer->inst, *node.inst); })) {
        for (SchedNode* earlier : before) addEdge(*earlier, node, 1);
        writers.push_back(&node);
        continue;
      }
      for (SchedNode* writer : writers) addEdge(*writer, node, 1);
      if (access == OrderedAccess::Read) {
        readers.push_back(&node);
        continue;
      }
      for (SchedNode* reader : readers) addEdge(*reader, node, 1);
      before = std::move(writers);
      before.insert(before.end(), readers.begin(), readers.end());
      readers.clear();
      writers = {&node};
    }
  }
}

void DependenceGraph::computePriorities() {
  std::vector<int> fetchesAtDepth;
  for (auto node = nodes_.rbegin(); node != nodes_.rend(); ++node) {
    for (const SchedEdge& edge : node->successors) {
      node->height = std::max(node->height, edge.latency + edge.consumer->height);
      if (!edge.carriesData()) continue;
      node->critical |= edge.consumer->critical;
      node->fetchDepth = std::max(node->fetchDepth, edge.consumer->fetchDepth + !edge.consumer->isAlu());
    }
    // A copy that only an export reads must not take a slot from work that stays: the export waits for it one
    // group at most, and most often it goes.
    node->mayVanish = node->mayVanish && OnlyExportsRead(*node);
    node->critical &= !node->mayVanish;
    shape_.longestPath = std::max(shape_.longestPath, node->height);

    if (node->fetchDepth >= graph_.target().limits().fetchChainDepth) {
      graph_.context().raiseError(CompileError::FetchChainTooDeep);
    }
    if (node->isAlu() || node->isExport) continue;
    const IRInst& inst = *node->inst;
    constexpr int kResourceNumbers = 256;
    if (inst.isTextureOp() && inst.fetch().resource >= kResourceNumbers) {
      graph_.context().raiseError(CompileError::TextureStageOutOfRange);
    }
    fetchesAtDepth.resize(std::max<size_t>(fetchesAtDepth.size(), node->fetchDepth + 1));
    shape_.widestFetchLevel = std::max(shape_.widestFetchLevel, ++fetchesAtDepth[node->fetchDepth]);
    ++shape_.fetches;
  }
  shape_.estimatedCycles = machine_.estimatedCycles();
}

/// Counts, by the unit that they need, the nodes among the next 32 that wait for each node.
void DependenceGraph::weighNearSuccessors() {
  constexpr int kNear = 32;
  std::vector<uint32_t> near(nodes_.size());
  for (auto node = nodes_.rbegin(); node != nodes_.rend(); ++node) {
    uint32_t& mask = near[node->sequence];
    for (const SchedEdge& edge : node->successors) {
      const int distance = edge.consumer->sequence - node->sequence;
      if (distance <= kNear) mask |= (near[edge.consumer->sequence] << 1 | 1) << (distance - 1);
    }
    for (unsigned bit : SetBits(mask)) {
      const SchedNode& below = nodes_[node->sequence + bit + 1];
      if (below.eitherUnit) {
        ++node->pathWeights[0];
      } else if (below.usage == UnitUsage::First || below.usage == UnitUsage::Second) {
        ++node->pathWeights[below.usage == UnitUsage::First ? 1 : 2];
      }
    }
  }
}

}  // namespace vek::sc
