#include <algorithm>
#include <optional>

#include "sc/ir/dominators.h"
#include "sc/ir/flow_graph.h"
#include "sc/ir/normalize.h"
#include "sc/opt/flow/if_conversion.h"
#include "sc/opt/passes.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

/// How the selects that replace an if choose: `op` picks its second source when `tested` passes (at least zero for
/// CNDGE_V, zero for CNDE_INT), which is the first arm's value unless `armsExchanged`.
struct SelectPlan {
  Op op = Op::CNDGE_V;
  IROperand tested;
  bool armsExchanged = false;
  /// The tested value is the difference of the two compared values, still to be computed.
  bool fromDifference = false;
};

/// A compare of a and b becomes one of b and a: a > b is b < a.
CompareKind WithOperandsExchanged(CompareKind kind) {
  constexpr CompareKind kExchanged[] = {CompareKind::Equal,     CompareKind::NotEqual,   CompareKind::Less,
                                        CompareKind::LessEqual, CompareKind::Greater,    CompareKind::GreaterEqual,
                                        CompareKind::IntEqual,  CompareKind::IntNotEqual};
  return kExchanged[static_cast<size_t>(kind)];
}

/// The compare reads every source at x; a literal 0 of either sign there is the zero that the select tests against.
bool ReadsLiteralZero(const IROperand& operand) {
  const IRInst* def = operand.def();
  const int component = operand.swizzle[kX];
  if (!def || component >= kChannels || !def->hasLiteralChannel(component)) return false;
  const Literal value = def->literal[component];
  return value.type == LiteralType::Float || value.type == LiteralType::Int ? value.isZero() : false;
}

/// What CNDGE_V must test so that it holds where `kind` holds between the value and zero.
std::optional<SelectPlan> FloatSelectFor(CompareKind kind, IROperand tested) {
  SelectPlan plan{.tested = tested};
  switch (kind) {
    case CompareKind::Equal:
    case CompareKind::NotEqual:
      // -|x| >= 0 only for a zero, whatever sign the value was read with.
      plan.tested.abs = plan.tested.neg = true;
      plan.armsExchanged = kind == CompareKind::NotEqual;
      break;
    case CompareKind::Greater:
      plan.tested.neg = !plan.tested.neg;
      plan.armsExchanged = true;
      break;
    case CompareKind::GreaterEqual: break;
    case CompareKind::Less: plan.armsExchanged = true; break;
    case CompareKind::LessEqual: plan.tested.neg = !plan.tested.neg; break;
    default: return std::nullopt;
  }
  return plan;
}

/// Null when no select expresses the test.
std::optional<SelectPlan> PlanSelects(const IRInst& condition) {
  const CompareKind kind = condition.compareKind;
  if (condition.is(Op::IR_CMP2)) {
    // An integer equality of two values is no sign test of their float difference.
    if (kind == CompareKind::IntEqual || kind == CompareKind::IntNotEqual) return std::nullopt;
    if (ReadsLiteralZero(condition.source(2))) return FloatSelectFor(kind, condition.source(1));
    if (ReadsLiteralZero(condition.source(1))) return FloatSelectFor(WithOperandsExchanged(kind), condition.source(2));
    std::optional<SelectPlan> plan = FloatSelectFor(kind, IROperand());
    if (plan) plan->fromDifference = true;
    return plan;
  }
  if (!condition.is(Op::IR_CMP1D)) return std::nullopt;
  switch (kind) {
    case CompareKind::Equal:
    case CompareKind::NotEqual: return FloatSelectFor(kind, condition.source(1));
    case CompareKind::IntEqual:
    case CompareKind::IntNotEqual:
      // Float modifiers would change the bits that the integer test reads.
      if (condition.source(1).hasModifier()) return std::nullopt;
      return SelectPlan{Op::CNDE_INT, condition.source(1), kind == CompareKind::IntNotEqual};
    default:
      // Kinds that no pass puts on a test against zero.
      return std::nullopt;
  }
}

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

/// Takes the sources of a phi as they stand, before the phi is rebuilt.
struct PhiArms {
  IROperand first, second;
};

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
    if (!plan_->fromDifference) return after_->startMarker();
    const IRInst& test = *header_.condition;
    IRInst* difference = graph_.newValue(Op::ADD_V, {test.source(1), test.source(2).negated()}, WriteMask::only(kX));
    after_->prepend(difference);
    for (int i = 1; i <= 2; ++i) {
      IRInst* def = difference->sourceDef(i);
      if (def && def->isPresubOp() && OnlyReadBy(*def, {header_.condition, difference}))
        after_->insertBefore(difference, def);
    }
    plan_.emplace(*FloatSelectFor(test.compareKind, {difference, Swizzle::replicate(kX)}));
    return difference;
  }

  static bool OnlyReadBy(const IRInst& def, std::initializer_list<const IRInst*> readers) {
    for (const IRInst* user : def.users()) {
      if (std::find(readers.begin(), readers.end(), user) == readers.end()) return false;
    }
    return true;
  }

  IRInst* replacePhis(IRInst* point, bool firstEndsSecond) {
    while (!footer_.phis().empty()) {
      IRInst* phi = *footer_.phis().begin();
      const PhiArms arms =
          firstEndsSecond ? PhiArms{phi->source(2), phi->source(1)} : PhiArms{phi->source(1), phi->source(2)};
      IROperand tested = plan_->tested;
      tested.swizzle = Swizzle::replicate(plan_->tested.swizzle[kX]).restricted(phi->writtenChannels());
      const IROperand& chosen = plan_->armsExchanged ? arms.second : arms.first;
      const IROperand& other = plan_->armsExchanged ? arms.first : arms.second;
      phi->rebuildAs(plan_->op, {tested, chosen, other});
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

float FlattenedArmCost(const IfHeaderBlock& header, bool secondArm) {
  const TargetCompiler& target = header.graph().target();
  IRBlock* const first = secondArm ? header.secondArm : header.firstArm;
  IRBlock* const end = secondArm ? static_cast<IRBlock*>(header.footer) : header.secondArm;
  int count = 0;
  for (const IRBlock* block : BlockRange(first, end)) count += target.estimateInstructionCount(*block);
  // The jump round the arm, and the one into it, are what running it saves.
  return std::max(0.0f, static_cast<float>(count) - 2.0f);
}

void ConvertIfsToSelects(FlowGraph& graph) {
  TargetCompiler& target = graph.target();
  const int limit = graph.context().limits().flattenedIfs;
  bool changed = false;
  for (IRBlock* block = graph.entry(); block && graph.flattenedIfs < limit;) {
    auto* footer = block->as<IfFooterBlock>();
    IfHeaderBlock* header = footer ? footer->header : nullptr;
    if (!header || !header->isLive() || !IsFlattenableIf(*header) || !target.mayFlattenIf(*header)) {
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
