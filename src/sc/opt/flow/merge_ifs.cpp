#include "sc/ir/dominators.h"
#include "sc/ir/flow_graph.h"
#include "sc/opt/flow/flow_steps.h"

namespace vek::sc {
namespace {

bool SameOperand(const IROperand& a, const IROperand& b) {
  return a.def() == b.def() && a.swizzle == b.swizzle && a.neg == b.neg && a.abs == b.abs;
}

bool SameCondition(const IRInst* a, const IRInst* b) {
  if (!a || !b || a->op() != b->op() || a->compareKind != b->compareKind || a->lastSource() != b->lastSource())
    return false;
  for (int i = 1; i <= a->lastSource(); ++i) {
    if (!SameOperand(a->source(i), b->source(i))) return false;
  }
  return true;
}

bool IsPlainDiamond(const IfHeaderBlock& header) { return !header.isStatic() && header.isSimpleDiamond(); }

/// Strictly dominated by `block`: runs only after it.
bool LiesBelow(const IRBlock* user, const IRBlock* block) { return user != block && block->isSameOrAncestorOf(user); }

/// The block in which `user` reads a value: a phi reads it at the end of the matching predecessor.
const IRBlock* UseBlock(const IRInst& user, const IRInst& value) {
  if (!user.isPhi()) return user.block();
  for (int i = 1; i <= user.lastSource(); ++i) {
    if (user.sourceDef(i) == &value) return user.block()->predecessor(i - 1);
  }
  return user.block();
}

bool AllUsesBelow(const IRInst& inst, const IRBlock* block) {
  for (const IRInst* user : inst.users()) {
    const IRBlock* at = UseBlock(*user, inst);
    if (!at || !LiesBelow(at, block)) return false;
  }
  return true;
}

/// What the program is for, or what others see, keeps its place among the rest.
bool StaysInPlace(const IRInst& inst) {
  return inst.has(InstFlag::SideEffect | InstFlag::Keep | InstFlag::Root | InstFlag::Pinned) || inst.isStoreOp() ||
         inst.isExport() || inst.is(Category::Kill, Category::ScalarKill, Category::ShareStore, Category::Barrier);
}

/// Merges the earlier if of one condition into the later one, so that one branch serves both.
class IfMerger {
 public:
  explicit IfMerger(FlowGraph& graph) : graph_(graph), run_(graph.newWalkEpoch()) {}

  void run() {
    for (IRBlock* block : graph_.blocks()) {
      auto* header = block->as<IfHeaderBlock>();
      if (!header || header->visitMark == run_ || !IsPlainDiamond(*header)) continue;
      if (!mergeEarlierIfs(*header)) return;
    }
  }

 private:
  /// False when the whole pass must end.
  bool mergeEarlierIfs(IfHeaderBlock& later) {
    for (IRBlock* at = later.immediateDominator; at;) {
      if (at->is(BlockKind::IfHeader, BlockKind::LoopHeader)) return true;
      if (auto* loopEnd = at->as<PostLoopFooterBlock>()) {
        at = loopEnd->header->immediateDominator;
        continue;
      }
      auto* footer = at->as<IfFooterBlock>();
      if (!footer) {
        at = at->immediateDominator;
        continue;
      }
      IfHeaderBlock* earlier = footer->header;
      if (earlier->visitMark != run_ && IsPlainDiamond(*earlier) &&
          SameCondition(earlier->condition, later.condition)) {
        switch (merge(*earlier, later)) {
          case Outcome::Merged:
          case Outcome::Abandoned: break;
          case Outcome::EndOfPass: return false;
        }
      }
      at = earlier->immediateDominator;
    }
    return true;
  }

  enum class Outcome { Merged, Abandoned, EndOfPass };

  Outcome merge(IfHeaderBlock& earlier, IfHeaderBlock& later) {
    IfFooterBlock& joined = *earlier.footer;
    IfFooterBlock& footer = *later.footer;
    IRBlock* const after = footer.successor();
    if (!after || !moveCodeBetween(joined, later, footer, after)) return Outcome::EndOfPass;
    for (const IRInst* inst : joined.instructions()) {
      if (!AllUsesBelow(*inst, &footer)) return Outcome::Abandoned;
    }

    // A phi's sources follow the predecessors, which may stand in the other order in the later footer.
    const bool sameOrder = (joined.predecessor(0) == earlier.firstArm) == (footer.predecessor(0) == later.firstArm);
    IRInst* lastPhi = footer.startMarker();
    IRInst* const firstOther = footer.firstNonPhi();
    while (!joined.isEmpty()) {
      IRInst* inst = *joined.instructions().begin();
      if (!inst->isPhi()) {
        footer.insertBefore(firstOther, inst);
        continue;
      }
      if (!sameOrder) inst->swapSources(1, 2);
      footer.insertAfter(lastPhi, inst);
      lastPhi = inst;
    }
    for (const auto& [from, to] : {std::pair{earlier.firstArm, later.firstArm}, {earlier.secondArm, later.secondArm}}) {
      while (!from->isEmpty()) to->append(*from->instructions().begin());
    }
    earlier.visitMark = run_;
    return Outcome::Merged;
  }

  /// Moves what runs between the two ifs behind the later one, keeping its order; false when something there is read
  /// before the later if ends. A side effect keeps its place, and what its block computes in front of it.
  bool moveCodeBetween(IRBlock& joined, IfHeaderBlock& later, IRBlock& footer, IRBlock* after) {
    IRInst* front = after->firstNonPhi();
    for (IRBlock* block = later.prev(); block && block != &joined; block = block->prev()) {
      // What a loop computes holds its last iteration's value only inside it.
      const bool inLoop = block->loopDepth > later.loopDepth;
      for (IRInst* inst = block->endMarker()->prev(); inst != block->startMarker();) {
        IRInst* const previous = inst->prev();
        if (!inst->isPhi()) {
          if (StaysInPlace(*inst)) break;
          if (inLoop || !AllUsesBelow(*inst, &footer)) return false;
          after->insertBefore(front, inst);
          front = inst;
        }
        inst = previous;
      }
    }
    return true;
  }

  FlowGraph& graph_;
  const uint32_t run_;
};

}  // namespace

void MergeSameConditionIfs(FlowGraph& graph) {
  ComputeDominators(graph);
  IfMerger(graph).run();
}

}  // namespace vek::sc
