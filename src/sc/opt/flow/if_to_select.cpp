#include "sc/ir/flow_graph.h"
#include "sc/opt/flow/flow_steps.h"
#include "sc/opt/flow/select_plan.h"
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

}  // namespace

bool ConvertIfToSelect(IfHeaderBlock& header) {
  if (!header.isSimpleDiamond() || header.isStatic() || header.flags.any(BlockFlag::JumpOverArms)) return false;
  const IRInst* condition = header.condition;
  if (!condition || !condition->is(Op::IR_CMP2, Op::IR_CMP1D) || !OnlyChoosesValues(header)) return false;
  std::optional<SelectPlan> plan = PlanSelects(*condition);
  const TargetCompiler& target = header.graph().target();
  if (!plan || !target.acceptsOpcode(plan->op) || (plan->fromDifference && !target.acceptsOpcode(Op::ADD_V)))
    return false;
  IRBlock* before = header.predecessor();
  if (!before || !before->is(BlockKind::Simple, BlockKind::Entry)) return false;

  PlaceTestedValue(plan, *condition, *before, before->endMarker());
  IfFooterBlock& footer = *header.footer;
  const int firstArmSource = footer.predecessor(0) == header.firstArm ? 1 : 2;
  while (!footer.isEmpty()) {
    IRInst* inst = *footer.instructions().begin();
    if (inst->isPhi()) {
      for (int i = 1; i <= 2; ++i) {
        if (!IsOutsideIf(*inst->sourceDef(i), header)) before->append(inst->sourceDef(i));
      }
      RebuildAsSelect(*inst, *plan, firstArmSource);
    }
    before->append(inst);
  }
  // The if keeps its test and its empty arms until the empty structures go.
  return true;
}

}  // namespace vek::sc
