#include <algorithm>
#include <climits>
#include <unordered_map>

#include "sc/ir/flow_graph.h"
#include "sc/opt/passes.h"

/// A geometry program orders its ring writes in one chain through the memory register: the writes of a vertex,
/// then its emit, the writes of the next one and so on, with phis where paths join. Along that chain the number of
/// vertices that have been emitted is known to lie in a range.
namespace vek::sc {
namespace {

struct EmitCount {
  int least = 0;
  int most = 0;
};

bool IsEmit(const IRInst& inst) { return inst.is(Op::EMIT, Op::EMIT_CUT); }
/// Where the count changes, or may.
bool CountsVertices(const IRInst& inst) { return IsEmit(inst) || inst.isPhi(); }

/// The source through which a chain element follows the one before it.
int ChainSource(const IRInst& inst) { return inst.is(Op::EXPORT_RING, Op::KILLGE_UINT) ? inst.lastReadSource() : 1; }

/// What comes after the element that counts: the writes of the vertex that is to be emitted next.
IRInst* SegmentStart(IRInst* def) {
  while (def && !CountsVertices(*def) && def->lastReadSource() > 0) def = def->sourceDef(ChainSource(*def));
  return def;
}

class EmitCounter {
 public:
  explicit EmitCounter(FlowGraph& graph) : graph_(graph), limit_(graph.geometry.maxOutputVertices) {}

  bool run() {
    IRInst* final = finalExport();
    if (!final) return false;
    graph_.flags.clear(GraphFlag::UnknownEmitCount);
    if (!countAll()) return changed_;
    for (IRBlock* block : graph_.blocks()) {
      for (IRInst* inst : block->instructions()) {
        if (IsEmit(*inst)) settleEmit(*inst);
        if (inst->isPhi() && inst->dest.file == RegFile::Memory) settlePhi(*inst);
      }
    }
    // What the program writes behind its last emit belongs to no vertex.
    IRInst* last = SegmentStart(final->sourceDef(1));
    if (last && final->sourceDef(1) != last) removeSegment(*final, 1);
    return changed_;
  }

 private:
  IRInst* finalExport() {
    IRInst* found = nullptr;
    for (IRInst* inst : graph_.exit()->instructions()) {
      if (inst->is(Category::Export) && inst->dest.file == RegFile::Memory) found = inst;
    }
    if (!found || !found->sourceDef(1)) return nullptr;
    IRInst* tested = found->sourceDef(1);
    if (tested->is(Op::CUT)) {
      found->setSourceDef(1, tested->sourceDef(1));
      tested->replaceUsesWith(tested->sourceDef(1));
      tested->remove();
      changed_ = true;
    } else if (tested->is(Op::EMIT_CUT)) {
      tested->changeOpcode(Op::EMIT);
      changed_ = true;
    }
    return found;
  }

  EmitCount countOf(const IRInst* element) const {
    const auto found = element ? counts_.find(element) : counts_.end();
    return found == counts_.end() ? EmitCount{} : found->second;
  }

  /// In list order, which puts every element behind those that it follows, loops apart.
  bool countAll() {
    for (IRBlock* block : graph_.blocks()) {
      for (IRInst* inst : block->instructions()) {
        if (inst->isPhi() && inst->dest.file == RegFile::Memory) {
          // Round a loop the count is not known before the program runs.
          if (block->is(BlockKind::LoopHeader)) {
            graph_.flags.set(GraphFlag::UnknownEmitCount);
            return false;
          }
          EmitCount count{INT_MAX, 0};
          for (int j = 1; j <= inst->lastReadSource(); ++j) {
            const EmitCount before = countOf(SegmentStart(inst->sourceDef(j)));
            count = {std::min(count.least, before.least), std::max(count.most, before.most)};
          }
          counts_[inst] = count;
          if (count.least != count.most && count.least == 0) graph_.flags.set(GraphFlag::UnknownEmitCount);
        } else if (IsEmit(*inst)) {
          const EmitCount before = countOf(SegmentStart(inst->sourceDef(1)));
          counts_[inst] = {before.least + 1, before.most + 1};
        }
      }
    }
    return true;
  }

  void settleEmit(IRInst& emit) {
    const EmitCount count = countOf(&emit);
    if (count.least > limit_) {
      removeSegment(emit, 1);
      emit.replaceUsesWith(emit.sourceDef(1));
      emit.remove();
      changed_ = true;
      return;
    }
    if (count.most > limit_) return;
    // The vertex always fits, so the test that ends a thread whose part of the ring is full can go.
    for (IRInst* element = emit.sourceDef(1); element && !CountsVertices(*element) && element->lastReadSource() > 0;) {
      IRInst* before = element->sourceDef(ChainSource(*element));
      if (element->is(Op::KILLGE_UINT)) {
        element->replaceUsesWith(before);
        element->remove();
        changed_ = true;
      }
      element = before;
    }
    if (count.least == count.most) foldRingOffsets(emit.sourceDef(1));
  }

  void settlePhi(IRInst& phi) {
    bool allSame = true;
    IRInst* first = SegmentStart(phi.sourceDef(1));
    for (int j = 1; j <= phi.lastReadSource(); ++j) {
      IRInst* before = SegmentStart(phi.sourceDef(j));
      allSame &= before == first;
      const EmitCount count = countOf(before);
      // Writes for a vertex that can never be emitted are of no use.
      if (count.least >= limit_ && phi.sourceDef(j) != before) removeSegment(phi, j);
    }
    if (!allSame) return;
    for (int j = 1; j <= phi.lastReadSource(); ++j) {
      if (phi.sourceDef(j) != first) removeSegment(phi, j);
    }
    phi.replaceUsesWith(first);
    phi.remove();
    changed_ = true;
  }

  /// Takes out the chain elements between source i of `consumer` and the element that counts before them.
  void removeSegment(IRInst& consumer, int i) {
    for (IRInst* element = consumer.sourceDef(i);
         element && !CountsVertices(*element) && element->lastReadSource() > 0;) {
      IRInst* before = element->sourceDef(ChainSource(*element));
      element->replaceUsesWith(before);
      element->remove();
      element = before;
      changed_ = true;
    }
  }

  /// A ring write whose offset is a known constant reads it directly.
  void foldRingOffsets(IRInst* element) {
    for (; element && !CountsVertices(*element) && element->lastReadSource() > 0;
         element = element->sourceDef(ChainSource(*element))) {
      if (!element->is(Op::EXPORT_RING) || element->lastReadSource() != 3) continue;
      IRInst* move = element->sourceDef(2);
      if (!move || !move->isMove() || move->has(InstFlag::Pinned) || move->hasResultModifier()) continue;
      const IROperand& read = move->source(1);
      IRInst* literal = read.def();
      if (!literal || !literal->hasLiteralChannel(kX) || literal->dest.file == RegFile::ConstBuffer ||
          read.hasModifier() || read.swizzle[kX] != kX)
        continue;
      element->setSourceDef(2, literal);
      changed_ = true;
    }
  }

  FlowGraph& graph_;
  const int limit_;
  std::unordered_map<const IRInst*, EmitCount> counts_;
  bool changed_ = false;
};

}  // namespace

bool AnalyseEmitCounts(FlowGraph& graph) {
  if (graph.kind() != ProgramKind::Geometry) return false;
  return EmitCounter(graph).run();
}

}  // namespace vek::sc
