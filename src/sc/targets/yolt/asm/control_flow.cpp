/*
 * Turns structured ifs and loops into flow words and clause endings, in one of two ways. Normally
 * lanes are switched off through the hardware stack, whose greatest depth is tracked; blocks
 * marked Emulated keep a count per lane in a register and use the predicate instead. What a header
 * opens its footer must close, so blocks have to arrive in nesting order. The open clause is
 * closed before a jump is landed, or the target would be that clause instead of what follows it.
 */
#include <algorithm>
#include <utility>

#include "sc/ir/flow_graph.h"
#include "sc/opt/value_reads.h"
#include "sc/targets/yolt/asm/yolt_assembler.h"

namespace vek::sc {
namespace {

using namespace yolt;

/// The machine has no "less": it tests "greater" the other way round.
struct TestForm {
  AluOp set;
  AluOp push;
  bool reversed = false;
};

// Indexed by the value of CompareKind, so the order must match it.
constexpr TestForm kTestForms[] = {
    {AluOp::PredSetE, AluOp::PredPushE},         {AluOp::PredSetNe, AluOp::PredPushNe},
    {AluOp::PredSetGt, AluOp::PredPushGt},       {AluOp::PredSetGe, AluOp::PredPushGe},
    {AluOp::PredSetGt, AluOp::PredPushGt, true}, {AluOp::PredSetGe, AluOp::PredPushGe, true},
    {AluOp::PredSetEInt, AluOp::PredPushEInt},   {AluOp::PredSetNeInt, AluOp::PredPushNeInt},
};

bool IsEmulated(const IRBlock& header) { return header.flags.any(BlockFlag::Emulated); }

// A block of any other kind counts as code, even if it holds no groups.
bool IsSecondArmEmpty(IfHeaderBlock& header) {
  for (IRBlock* block : BlockRange(header.secondArm, header.footer)) {
    if (!block->is(BlockKind::Simple, BlockKind::Mirror) || !IssueGroupsOf(*block).empty()) return false;
  }
  return true;
}

}  // namespace

void YoltAssembler::growStack(int entries) {
  stackDepth_ += entries;
  deepestStack_ = std::max(deepestStack_, stackDepth_);
}

int YoltAssembler::emitPush() {
  growStack(1);
  return addFlow(ControlWord{.op = FlowOp::Push});
}

// A negative `push` means there is no Push word to aim. Otherwise it is aimed last, so that it
// lands behind the pop and this fold does not raise its own count.
void YoltAssembler::emitPop(int push) {
  clauses_.close();
  growStack(-1);
  if (!code_.foldPop(has(Option::ClausePushAndPop), has(Option::FoldPops))) {
    addFlow(ControlWord{.op = FlowOp::Pop, .address = static_cast<uint32_t>(code_.flowCount() + 1), .popCount = 1});
  }
  if (push >= 0) code_.landHere(push);
}

// Gradients are taken across neighbouring pixels, so a value that feeds one is needed in uncovered
// pixels too.
bool YoltAssembler::skipsDeadPixels(const IRInst& inst) const {
  return graph_.isPixel() && has(Option::ValidPixelMode) && !inst.has(InstFlag::FeedsGradient);
}

/// The lanes that fail are switched off when the clause ends, so the caller must end it next.
void YoltAssembler::emitMaskTest(AluOp op, const MachineOperand& a, const MachineOperand& b) {
  clauses_.addGroup(MachineGroup::of({{.op = op, .updateExecuteMask = true, .updatePredicate = true}, {a, b}}));
}

void YoltAssembler::emitMaskTest(const IRInst& condition, CompareKind kind) {
  const TestForm& form = kTestForms[ToUnderlying(kind)];
  const MachineOperand a = LowerOperand(condition, 1, kX);
  const MachineOperand b = condition.numSources() > 1 ? LowerOperand(condition, 2, kX) : MachineOperand();
  form.reversed ? emitMaskTest(form.set, b, a) : emitMaskTest(form.set, a, b);
}

void YoltAssembler::emitIfHeader(IfHeaderBlock& header) {
  emitInstructionList(header);
  if (IsEmulated(header)) return emitEmulatedIf(*header.condition);

  OpenIf open;
  const bool clausePushes = has(Option::ClausePushAndPop);
  // A PushBefore clause pushes by itself and needs no Push word, but its stack entry still has to
  // be counted.
  if (clausePushes) {
    growStack(1);
  } else {
    open.push = emitPush();
  }
  emitMaskTest(*header.condition, header.condition->compareKind);
  clauses_.close(clausePushes ? AluClauseOp::PushBefore : AluClauseOp::Plain);
  if (header.flags.any(BlockFlag::JumpOverArms)) {
    open.skip = addFlow(ControlWord{.op = FlowOp::Jump, .validPixelMode = skipsDeadPixels(*header.condition)});
  }
  ifs_.push_back(open);
}

void YoltAssembler::emitElse(IfHeaderBlock& header) {
  if (IsSecondArmEmpty(header)) return;
  if (IsEmulated(header)) return updateCounter(AluOp::PredSetInvert, counter());
  clauses_.close();

  if (header.isStatic()) {
    // Whoever gets here did not take the first branch, and so takes its opposite.
    int& branch = emit_.staticBranches.back();
    // Copied, because adding a word may move flow_ and leave a reference dangling.
    const ControlWord first = code_.control(branch);
    const int overSecondArm = emitStaticBranch(first.condition == JumpCondition::BooleanFalse, first.constant);
    // The first jump lands behind the new one, at the start of the second arm; the footer then
    // lands the new one.
    code_.landHere(std::exchange(branch, overSecondArm));
    return;
  }

  int& skip = ifs_.back().skip;
  if (skip >= 0) code_.landHere(skip);
  // A jump that lands here would pass the clause and miss its ElseAfter, so in that case an Else
  // word is needed.
  auto* clause = has(Option::ClausePushAndPop) && !code_.isJumpTarget() ? code_.last<AluClauseWord>() : nullptr;
  if (clause && clause->op == AluClauseOp::Plain) {
    clause->op = AluClauseOp::ElseAfter;
  } else {
    skip = addFlow(ControlWord{.op = FlowOp::Else, .validPixelMode = skipsDeadPixels(*header.condition)});
  }
}

void YoltAssembler::emitIfFooter(IfFooterBlock& footer) {
  if (IsEmulated(*footer.header)) {
    popPredicate();
  } else {
    clauses_.close();
    const OpenIf open = ifs_.back();
    ifs_.pop_back();
    // Landing before the pop lets foldPop give the jump a pop of its own. With an Else at 6 and a
    // Plain clause at 7 that may pop, the Else gets address 8 and one pop, and the clause becomes
    // PopAfter.
    if (open.skip >= 0) code_.landHere(open.skip);
    emitPop(open.push);
  }
  emitInstructionList(footer);
}

int YoltAssembler::emitStaticBranch(bool skipWhen, int constant) {
  return addFlow(ControlWord{.op = FlowOp::Jump,
                             .constant = static_cast<uint8_t>(constant),
                             .condition = skipWhen ? JumpCondition::BooleanTrue : JumpCondition::BooleanFalse});
}

void YoltAssembler::emitIfFooterS(IfFooterBlock&) {
  clauses_.close();
  code_.landHere(emit_.staticBranches.back());
  emit_.staticBranches.pop_back();
}

// Lets one clause do the work of an if around a break or continue. The test is inverted because
// the lanes that fail it are the ones that leave. A continue would pass the code in the loop's
// footer, so that case is refused. False is returned before anything is emitted, which leaves the
// caller free to take another path.
bool YoltAssembler::emitIfAsSelect(IfHeaderBlock& header, JumpBlock& jump) {
  const bool continues = jump.is(BlockKind::Continue);
  const bool footerHasCode = !IssueGroupsOf(*jump.loop->footer).empty();
  if (!has(Option::ClausePushAndPop) || IsEmulated(header) || (continues && footerHasCode)) return false;

  emitInstructionList(header);
  growStack(1);
  emitMaskTest(*header.condition, InverseOf(header.condition->compareKind));
  clauses_.close(continues ? AluClauseOp::Continue : AluClauseOp::Break);
  growStack(-1);
  return true;
}

void YoltAssembler::emitLoopHeader(LoopHeaderBlock& header) {
  emitInstructionList(header);
  if (IsEmulated(header)) {
    loops_.push_back({.predicateDepth = predicates_.size()});
    pushPredicate(AluOp::PredPushE, {});
    clauses_.close();
    // The first level stays outside the repeated part, while the level for an iteration is pushed
    // again each time round.
    loops_.back().start = code_.flowCount();
    // A second level for each iteration is what a continue leaves.
    if (header.hasContinue) pushPredicate(AluOp::PredPushE, {});
    return;
  }
  constexpr FlowOp kStarts[] = {FlowOp::LoopStart, FlowOp::LoopStartWithoutIndex, FlowOp::LoopStartUncounted};
  growStack(kLoopStackEntries);
  loops_.push_back({addFlow(ControlWord{.op = kStarts[ToUnderlying(header.form)],
                                        .constant = static_cast<uint8_t>(header.loopStartRegister()),
                                        .validPixelMode = skipsDeadPixels(*header.start)})});
}

void YoltAssembler::emitLoopFooter(LoopFooterBlock& footer) {
  if (IsEmulated(*footer.header)) return emitEmulatedLoopEnd(footer);
  emitInstructionList(footer);
  clauses_.close();
  const OpenLoop& loop = loops_.back();
  for (int jump : loop.jumps) code_.landHere(jump);
  // With LoopStart at 3 and LoopEnd at 9, the end goes back to 4, the start leaves for 10, and
  // breaks and continues land on 9.
  addFlow(ControlWord{.op = FlowOp::LoopEnd,
                      .address = static_cast<uint32_t>(loop.start + 1),
                      .constant = code_.control(loop.start).constant});
  code_.landHere(loop.start);
  growStack(-kLoopStackEntries);
}

void YoltAssembler::emitPostLoopFooter(PostLoopFooterBlock& footer) {
  loops_.pop_back();
  emitInstructionList(footer);
}

/// The hardware's continue goes straight to the loop's end, so the footer's code is repeated in front of it.
void YoltAssembler::emitJump(JumpBlock& jump) {
  if (IsEmulated(*jump.loop)) return emitEmulatedJump(jump);
  const bool continues = jump.is(BlockKind::Continue);
  if (continues) emitInstructionList(*jump.loop->footer);
  loops_.back().jumps.push_back(addFlow(ControlWord{.op = continues ? FlowOp::LoopContinue : FlowOp::LoopBreak}));
}

// Under predication each lane counts, in a register, the levels that have switched it off.

MachineOperand YoltAssembler::counter() {
  if (counterRegister_ < 0) counterRegister_ = AllocateRegisterSlot(graph_);
  return MachineOperand::ofRegister(counterRegister_, kW);
}

// One group writes both the count and the predicate, so they agree. No counter is passed to
// addGroup, so the group is not predicated and lanes that are off keep counting.
void YoltAssembler::updateCounter(AluOp op, const MachineOperand& a, const MachineOperand& b) {
  const auto reg = static_cast<uint8_t>(counter().number);
  clauses_.addGroup(MachineGroup::of(
      {{.op = op, .destRegister = reg, .destChannel = kW, .write = true, .updatePredicate = true}, {a, b}}));
}

void YoltAssembler::pushPredicate(AluOp test, const MachineOperand& value) {
  // At the outermost level the register holds no count yet, so a default operand stands in for it.
  updateCounter(test, isPredicated() ? counter() : MachineOperand(), value);
  predicates_.push_back(PredicateSelect::WhereTrue);
}

void YoltAssembler::popPredicate() {
  predicates_.pop_back();
  if (isPredicated()) updateCounter(AluOp::PredSetPop, counter(), MachineOperand::ofFloat(1));
}

void YoltAssembler::emitEmulatedIf(const IRInst& condition) {
  const TestForm& form = kTestForms[ToUnderlying(condition.compareKind)];
  MachineOperand value = LowerOperand(condition, 1, kX);
  // The push ops take the counter as their first operand, so a reversed test cannot swap its
  // operands. It flips the sign instead: v < 0 is tested as -v > 0.
  value.negate ^= form.reversed;
  pushPredicate(form.push, value);
}

void YoltAssembler::emitEmulatedJump(JumpBlock& jump) {
  const bool leavesIteration = jump.is(BlockKind::Continue);
  // A lane comes back on when pops have used up its count. If the loop was entered at depth 1, has
  // a continue level, and the jump sits in one if, the depth is 4: a break sets 3 and lasts until
  // the loop is done, while a continue sets 2 and ends with the iteration.
  const auto levels = static_cast<float>(predicates_.size() - loops_.back().predicateDepth - leavesIteration);
  group_.slots[kW] = MachineOp::move(counter().number, kW, MachineOperand::ofFloat(levels));
  finishGroup();
  // The count changed without the predicate, which must now be restored from it.
  clauses_.forgetPredicate();
}

void YoltAssembler::emitEmulatedLoopEnd(LoopFooterBlock& footer) {
  // Lanes that continued come back here, in time for the footer's code.
  if (footer.header->hasContinue) popPredicate();
  emitInstructionList(footer);
  maskByPredicate();
  // AnyActive looks at the execute mask, hence the bracket around it. The taken jump pops that
  // push itself, as unmask is reached only by falling through.
  addFlow(ControlWord{.op = FlowOp::Jump,
                      .address = static_cast<uint32_t>(loops_.back().start),
                      .popCount = 1,
                      .condition = JumpCondition::AnyActive});
  unmask();
  popPredicate();
}

/// Only the ALU obeys the predicate; for everything else it is turned into the execute mask.
void YoltAssembler::maskByPredicate() {
  if (!isPredicated() || bracket_ >= 0) return;
  bracket_ = emitPush();
  emitMaskTest(AluOp::PredSetE, counter());
  clauses_.close();
}

void YoltAssembler::unmask() {
  if (bracket_ >= 0) emitPop(std::exchange(bracket_, -1));
}

}  // namespace vek::sc
