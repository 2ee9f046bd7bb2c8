#include <algorithm>
#include <optional>

#include "sc/ir/dominators.h"
#include "sc/ir/flow_graph.h"
#include "sc/ir/normalize.h"
#include "sc/opt/flow/if_conversion.h"
#include "sc/opt/flow/select_plan.h"
#include "sc/opt/passes.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

/// Visible beyond the lane that runs it, or a way out of the straight line that the arms become.
bool IsBarrier(const IRInst& inst) {
  if (inst.has(InstFlag::SideEffect | InstFlag::Keep | InstFlag::Root | InstFlag::Pinned)) return true;
  if (inst.isStoreOp() || inst.isExport() || inst.is(Op::EMIT, Op::CUT, Op::EMIT_CUT)) return true;
  return inst.is(Category::Kill, Category::ScalarKill, Category::ShareStore, Category::Scatter, Category::Return,
                 Category::Barrier, Category::Alloc);
}

bool HoldsBarrier(const IRBlock& block) {
  const IRInst* test = block.as<IfHeaderBlock>() ? block.as<IfHeaderBlock>()->condition : nullptr;
  for (const IRInst* inst : block.instructions()) {
    if (inst != test && IsBarrier(*inst)) return true;
  }
  return false;
}

bool InRange(const IRBlock* block, IRBlock* first, IRBlock* end) {
  for (const IRBlock* b : BlockRange(first, end)) {
    if (b == block) return true;
  }
  return false;
}

class IfFlattener {
 public:
  IfFlattener(IfHeaderBlock& header, const SelectPlan& plan)
      : header_(header),
        footer_(*header.footer),
        graph_(header.graph()),
        plan_(plan),
        before_(header.predecessor()),
        after_(header.footer->successor()) {}

  /// Returns the block in front of the if, into which the straight run has been merged as far as it could be.
  IRBlock* run() {
    IRBlock* const first = header_.firstArm;
    IRBlock* const second = header_.secondArm;
    // The first predecessor of the footer that lies in the first arm ends that arm.
    const bool firstEndsSecond = !InRange(footer_.predecessor(0), first, second);
    IRBlock* const firstEnd = footer_.predecessor(firstEndsSecond ? 1 : 0);
    IRBlock* const secondEnd = footer_.predecessor(firstEndsSecond ? 0 : 1);

    moveHeaderCode();
    IRInst* point = placeTestedValue();
    point = replacePhis(point, firstEndsSecond);
    for (IRInst* inst : footer_.instructions()) {
      after_->insertAfter(point, inst);
      point = inst;
    }
    dropCondition();

    before_->replaceSuccessor(&header_, first);
    first->replacePredecessor(&header_, before_);
    firstEnd->replaceSuccessor(&footer_, second);
    second->replacePredecessor(&header_, firstEnd);
    secondEnd->replaceSuccessor(&footer_, after_);
    after_->replacePredecessor(&footer_, secondEnd);
    for (IRBlock* block : {static_cast<IRBlock*>(&header_), static_cast<IRBlock*>(&footer_)}) {
      block->successors.clear();
      block->predecessors.clear();
      block->removeFromFlowGraph();
    }
    while (before_->successor() && MergeSuccessorIntoBlock(before_, before_->successor())) {
    }
    return before_;
  }

 private:
  /// Whatever besides the test the header holds runs in front of the if.
  void moveHeaderCode() {
    for (IRInst* inst : header_.instructions()) {
      if (inst != header_.condition) before_->append(inst);
    }
  }

  /// The value that the selects test, computed at the start of the block behind the if; returns the instruction
  /// behind which the selects go.
  IRInst* placeTestedValue() {
    IRInst* difference = PlaceTestedValue(plan_, *header_.condition, *after_, after_->firstNonPhi());
    return difference ? difference : after_->startMarker();
  }

  IRInst* replacePhis(IRInst* point, bool firstEndsSecond) {
    while (!footer_.phis().empty()) {
      IRInst* phi = *footer_.phis().begin();
      RebuildAsSelect(*phi, *plan_, firstEndsSecond ? 2 : 1);
      after_->insertAfter(point, phi);
      point = phi;
    }
    return point;
  }

  void dropCondition() {
    IRInst* test = header_.condition;
    IRInst* tested = test->sourceDef(1);
    header_.condition = nullptr;
    test->remove();
    if (tested) tested->deleteIfDead();
    if (header_.hasNestedIf) {
      if (auto* outer = FindEnclosingHeader(&header_)->as<IfHeaderBlock>()) outer->hasNestedIf = true;
    }
  }

  IfHeaderBlock& header_;
  IfFooterBlock& footer_;
  FlowGraph& graph_;
  std::optional<SelectPlan> plan_;
  IRBlock* const before_;
  IRBlock* const after_;
};

}  // namespace

bool IsFlattenableIf(const IfHeaderBlock& header) {
  if (header.isStatic() || !header.condition || !header.secondArm || !PlanSelects(*header.condition)) return false;
  const TargetCompiler& target = header.graph().target();
  const SelectPlan plan = *PlanSelects(*header.condition);
  if (!target.acceptsOpcode(plan.op) || (plan.fromDifference && !target.acceptsOpcode(Op::ADD_V))) return false;

  const IRBlock* before = header.predecessor();
  const IRBlock* after = header.footer->successor();
  if (header.numPredecessors() != 1 || !before->is(BlockKind::Simple, BlockKind::Entry) || before->numSuccessors() != 1)
    return false;
  if (!after || header.footer->numSuccessors() != 1 || after->numPredecessors() != 1 ||
      !after->is(BlockKind::Simple, BlockKind::Exit) || header.footer->numPredecessors() != 2)
    return false;
  // Each arm must end in the footer once.
  const bool firstEndsFirst = InRange(header.footer->predecessor(0), header.firstArm, header.secondArm);
  const bool secondEndsFirst = InRange(header.footer->predecessor(1), header.firstArm, header.secondArm);
  if (firstEndsFirst == secondEndsFirst) return false;
  for (const IRBlock* block : BlockRange(header.firstArm, header.footer)) {
    if (!block->is(BlockKind::Simple, BlockKind::IfHeader, BlockKind::IfFooter) || HoldsBarrier(*block)) return false;
  }
  // Phis outside the footer's start would not be turned into selects.
  for (const IRInst* inst : header.footer->instructions()) {
    if (inst->isPhi() && inst->lastSource() != 2) return false;
  }
  return true;
}

bool FlattenedArmsCostAtMost(const IfHeaderBlock& header, float most) {
  const TargetCompiler& target = header.graph().target();
  float total = 0;
  for (const bool secondArm : {false, true}) {
    IRBlock* const first = secondArm ? header.secondArm : header.firstArm;
    IRBlock* const end = secondArm ? static_cast<IRBlock*>(header.footer) : header.secondArm;
    int count = 0;
    // The jump round the arm, and the one into it, are what running it saves.
    const auto cost = [&] { return std::max(0.0f, static_cast<float>(count) - 2.0f); };
    for (const IRBlock* block : BlockRange(first, end)) {
      count += target.estimateInstructionCount(*block);
      if (total + cost() > most) return false;
    }
    total += cost();
  }
  return true;
}

void ConvertIfsToSelects(FlowGraph& graph) {
  TargetCompiler& target = graph.target();
  const int limit = graph.context().limits().flattenedIfs;
  bool changed = false;
  for (IRBlock* block = graph.entry(); block && graph.flattenedIfs < limit;) {
    auto* footer = block->as<IfFooterBlock>();
    IfHeaderBlock* header = footer ? footer->header : nullptr;
    // The target's answer comes first: it may refuse a large if without walking all of it.
    if (!header || !header->isLive() || !target.mayFlattenIf(*header) || !IsFlattenableIf(*header)) {
      block = block->next();
      continue;
    }
    ++graph.flattenedIfs;
    changed = true;
    block = IfFlattener(*header, *PlanSelects(*header->condition)).run()->next();
  }
  if (!changed) return;
  graph.invalidateOrders();
  NormalizeStructuredBlocks(graph);
  ComputeDominators(graph);
  RemoveDeadInstructions(graph);
}

}  // namespace vek::sc
