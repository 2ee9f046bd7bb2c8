#include <algorithm>
#include <numeric>
#include <vector>

#include "sc/ir/flow_graph.h"
#include "sc/opt/passes.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

/// Sources with few uses go first: they are the ones that a rewrite can absorb.
std::vector<int> RewriteVisitOrder(const IRInst& inst) {
  constexpr int kMostSorted = 4;
  std::vector<int> order(inst.lastSource());
  std::iota(order.begin(), order.end(), 1);
  if (order.size() == 2) std::swap(order[0], order[1]);
  if (inst.lastSource() <= kMostSorted) {
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return inst.sourceDef(a)->useCount() < inst.sourceDef(b)->useCount(); });
  }
  std::reverse(order.begin(), order.end());
  return order;
}

/// Walks the data flow from the roots without recursion. `onUse(user, i)` sees each source once
/// its definition is done, and returns true to have that definition walked again for its other
/// users; `onDone(inst)` follows an instruction's last source.
template <class OnUse, class OnDone>
void WalkInPostOrder(FlowGraph& graph, OnUse onUse, OnDone onDone) {
  struct Level {
    IRInst* inst;
    std::vector<int> sources;  ///< Still to do, the next one last.
    bool descended = false;
  };
  const uint32_t epoch = graph.newWalkEpoch();
  std::vector<Level> stack;
  const auto enter = [&](IRInst* inst) {
    if (std::exchange(inst->visitMark, epoch) != epoch) stack.push_back({inst, RewriteVisitOrder(*inst)});
  };
  for (IRInst* root : graph.roots()) {
    for (enter(root); !stack.empty();) {
      Level& level = stack.back();
      IRInst& inst = *level.inst;
      if (level.sources.empty() || !inst.isLive()) {
        stack.pop_back();
        if (inst.isLive()) onDone(inst);
      } else if (const int i = level.sources.back(); i > inst.lastSource()) {
        level.sources.pop_back();
      } else if (!std::exchange(level.descended, true)) {
        enter(inst.sourceDef(i));
      } else {
        level.descended = false;
        level.sources.pop_back();
        if (onUse(inst, i) && i <= inst.lastSource()) inst.sourceDef(i)->visitMark = 0;
      }
    }
  }
}

void SimplifyInPostOrder(FlowGraph& graph) {
  WalkInPostOrder(
      graph, [](IRInst&, int) { return false; }, [&](IRInst& inst) { graph.target().visitInstruction(inst); });
}

void PeepholeRewrite(FlowGraph& graph) {
  // PENDING(sc/opt/optimisers): FoldCompareOfDifference and the generic rewrites around the target's
  WalkInPostOrder(
      graph, [&](IRInst& user, int i) { return graph.target().rewriteInstruction(user, i); }, [](IRInst&) {});
}

bool HoldsTextureOp(const IRBlock& block) {
  for (const IRInst* inst : block.instructions()) {
    if (inst->isTextureOp()) return true;
  }
  return false;
}

/// An if that tests an interpolated texture lookup is likely to split every wave, so that a jump over an arm is wasted.
void ClassifyIfCondition(IfHeaderBlock& header) {
  const uint32_t epoch = header.graph().newWalkEpoch();
  bool textured = false, interpolated = false;
  for (std::vector<const IRInst*> work = {header.condition}; !work.empty() && !(textured && interpolated);) {
    const IRInst& inst = *work.back();
    work.pop_back();
    textured |= inst.isTextureOp();
    interpolated |= inst.is(Category::LoadInterp);
    for (const IROperand& source : inst.sources()) {
      if (std::exchange(source.def()->visitMark, epoch) != epoch) work.push_back(source.def());
    }
  }
  const bool costly =
      header.isSimpleDiamond() && (HoldsTextureOp(*header.firstArm) || HoldsTextureOp(*header.secondArm));
  header.flags.set(textured && interpolated && !costly ? BlockFlag::Divergent : BlockFlag::JumpOverArms);
}

}  // namespace

void PeepholePass(FlowGraph& graph) {
  if (graph.isOptionEnabled(Option::PeepholeSimplify)) {
    if (graph.isOptionEnabled(Option::RemoveRedundantPhis)) RemoveRedundantPhis(graph);
    // PENDING(sc/opt/optimisers): ForwardMemoryValues, the generic simplifications, MergeSameConditionIfs
    SimplifyInPostOrder(graph);
    for (IRBlock* block : graph.blocks()) {
      if (auto* header = block->as<IfHeaderBlock>(); header && !header->isStatic()) ClassifyIfCondition(*header);
    }
    // PENDING(sc/opt/optimisers): HoistDerivatives, SinkIntoIfArms
  }
  graph.target().afterPeephole(graph);
  // PENDING(sc/opt/optimisers): ConvertCountedLoops with UnrollLoops, ConvertIfToSelect, the late lowering
  PeepholeRewrite(graph);
  RemoveDeadInstructions(graph);
}

void ForwardLoadInterpOperands(FlowGraph& graph) {
  if (!graph.isPixel()) return;
  graph.forEachInstruction([](IRInst* inst) {
    if (inst->isMove() && inst->hasResultModifier() && inst->sourceDef(1)->is(Category::LoadInterp))
      return inst->replaceUsesWith(inst->sourceDef(1));
    for (int i = 1; i <= 2 && inst->is(Op::MUL_V); ++i) {
      if (inst->sourceDef(i)->is(Category::LoadInterp) && inst->sourceDef(3 - i)->isLiteralConst())
        return inst->replaceUsesWith(inst->sourceDef(i));
    }
  });
}

}  // namespace vek::sc
