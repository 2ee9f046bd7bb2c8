#include "sc/opt/flow/select_plan.h"

#include <algorithm>

#include "sc/ir/flow_graph.h"

namespace vek::sc {
namespace {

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
  const Literal value = def->literal()[component];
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

bool OnlyReadBy(const IRInst& def, std::initializer_list<const IRInst*> readers) {
  for (const IRInst* user : def.users()) {
    if (std::find(readers.begin(), readers.end(), user) == readers.end()) return false;
  }
  return true;
}

}  // namespace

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

IRInst* PlaceTestedValue(std::optional<SelectPlan>& plan, const IRInst& condition, IRBlock& block, IRInst* before) {
  if (!plan->fromDifference) return nullptr;
  FlowGraph& graph = block.graph();
  IRInst* difference =
      graph.newValue(Op::ADD_V, {condition.source(1), condition.source(2).negated()}, WriteMask::only(kX));
  block.insertBefore(before, difference);
  for (int i = 1; i <= 2; ++i) {
    IRInst* def = difference->sourceDef(i);
    if (def && def->isPresubOp() && OnlyReadBy(*def, {&condition, difference})) block.insertBefore(difference, def);
  }
  plan.emplace(*FloatSelectFor(condition.compareKind, {difference, Swizzle::replicate(kX)}));
  return difference;
}

void RebuildAsSelect(IRInst& phi, const SelectPlan& plan, int firstArmSource) {
  const IROperand first = phi.source(firstArmSource), second = phi.source(3 - firstArmSource);
  IROperand tested = plan.tested;
  tested.swizzle = Swizzle::replicate(plan.tested.swizzle[kX]).restricted(phi.writtenChannels());
  phi.rebuildAs(plan.op, {tested, plan.armsExchanged ? second : first, plan.armsExchanged ? first : second});
}

}  // namespace vek::sc
