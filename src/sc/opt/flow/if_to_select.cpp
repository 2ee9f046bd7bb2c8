#include "sc/ir/flow_graph.h"
#include "sc/opt/flow/flow_steps.h"
#include "sc/opt/flow/select_plan.h"
#include "sc/opt/peephole/rebuilds.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

/// A copy that only names its source's value again, and so can run where its reader runs.
bool IsPlainMove(const IRInst& inst) { return inst.isPlainMove() && inst.dest.file != RegFile::ThreadId; }

bool IsOutsideIf(const IRInst& def, const IfHeaderBlock& header) {
  const IRBlock* block = def.block();
  return block != &header && block != header.firstArm && block != header.secondArm;
}

/// The arms hold nothing but moves, each of which feeds one phi of the footer.
bool OnlyChoosesValues(const IfHeaderBlock& header) {
  const IfFooterBlock& footer = *header.footer;
  int moves[2] = {0, 0}, phis = 0;
  for (const IRInst* inst : footer.instructions()) {
    if (!inst->isPhi()) continue;
    if (!inst->hasUnpinnedRegDest() || inst->lastSource() != 2) return false;
    ++phis;
    for (int i = 1; i <= 2; ++i) {
      const IRBlock* arm = footer.predecessor(i - 1);
      const IRInst* def = inst->sourceDef(i);
      if (!def) return false;
      if (def->block() == arm && IsPlainMove(*def) && def->hasSingleUse()) {
        ++moves[arm == header.secondArm];
      } else if (!IsOutsideIf(*def, header)) {
        return false;
      }
    }
  }
  return phis > 0 && header.firstArm->instructions().count() == moves[0] &&
         header.secondArm->instructions().count() == moves[1];
}

/// Whether the selects can test the if's own condition: the target has CNDE_V and, for a test of two values, the SET
/// that gives 1.0 where it holds. A test of an integer against zero keeps to the integer select of the flattening
/// plan, as the float test would take the integer 0x80000000 for zero.
bool SelectsOnSet(const IRInst& condition, const TargetCompiler& target) {
  const auto encodes = [&](Op op) { return target.describe(op).machine.exists(); };
  if (!encodes(Op::CNDE_V)) return false;
  const CompareKind kind = condition.compareKind;
  if (condition.is(Op::IR_CMP2)) return kind < CompareKind::None && encodes(SetOpcodeOf(kind));
  return condition.is(Op::IR_CMP1D) && (kind == CompareKind::Equal || kind == CompareKind::NotEqual);
}

}  // namespace

bool ConvertIfToSelect(IfHeaderBlock& header) {
  if (!header.isSimpleDiamond() || header.isStatic() || header.flags.any(BlockFlag::JumpOverArms)) return false;
  IRInst* condition = header.condition;
  if (!condition || !condition->is(Op::IR_CMP2, Op::IR_CMP1D) || !OnlyChoosesValues(header)) return false;
  const TargetCompiler& target = header.graph().target();
  const bool onSet = SelectsOnSet(*condition, target);
  std::optional<SelectPlan> plan = onSet ? std::nullopt : PlanSelects(*condition);
  if (!onSet &&
      (!plan || !target.acceptsOpcode(plan->op) || (plan->fromDifference && !target.acceptsOpcode(Op::ADD_V))))
    return false;
  IRBlock* before = header.predecessor();
  if (!before || !before->is(BlockKind::Simple, BlockKind::Entry)) return false;

  // The selects pick their first source where the tested value is not zero.
  const bool firstWhereZero = onSet && condition->is(Op::IR_CMP1D) && condition->compareKind == CompareKind::Equal;
  const IROperand tested = [&]() -> IROperand {
    if (!onSet) {
      PlaceTestedValue(plan, *condition, *before, before->endMarker());
      return {};
    }
    if (condition->is(Op::IR_CMP1D)) return {condition->sourceDef(1), condition->source(1).swizzle};
    // The if keeps its own test until the empty structures go; the selects read a SET of it.
    IRInst* set = condition->clone();
    CompareToSet(*set);
    before->append(set);
    return {set, Swizzle::replicate(kX)};
  }();
  IfFooterBlock& footer = *header.footer;
  const int firstArmSource = footer.predecessor(0) == header.firstArm ? 1 : 2;
  while (!footer.isEmpty()) {
    IRInst* inst = *footer.instructions().begin();
    if (inst->isPhi()) {
      for (int i = 1; i <= 2; ++i) {
        if (!IsOutsideIf(*inst->sourceDef(i), header)) before->append(inst->sourceDef(i));
      }
      if (!onSet) {
        RebuildAsSelect(*inst, *plan, firstArmSource);
      } else {
        if ((firstArmSource == 2) != firstWhereZero) inst->swapSources(1, 2);
        SelectFromCondition(*inst, tested);
      }
    }
    before->append(inst);
  }
  // The if keeps its test and its empty arms until the empty structures go.
  return true;
}

}  // namespace vek::sc
