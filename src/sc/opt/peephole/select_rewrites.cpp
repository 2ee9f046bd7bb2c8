#include <algorithm>
#include <bit>
#include <cmath>

#include "sc/ir/flow_graph.h"
#include "sc/opt/peephole/operand_tests.h"
#include "sc/opt/peephole/steps.h"
#include "sc/targets/target_compiler.h"

// The rewrites of kills, selects, compares and branches.
namespace vek::sc {
namespace {

/// A definition that gives all bits or none, from a compare of its own.
bool IsIntBoolCompare(const IRInst* def) {
  return def && YieldsIntBool(def->op()) && !def->hasPrevValue() && !def->hasResultModifier();
}

bool IsIntLiteral(const IRInst& inst, int i, uint32_t bits) {
  const std::optional<Literal> literal = GetSourceScalarLiteral(inst, i);
  return literal && literal->known() && literal->bits == bits && !inst.source(i).hasModifier();
}

/// The compare's two operands as `reader` sees them through source i.
std::pair<IROperand, IROperand> OperandsOf(const IRInst& reader, int i, const IRInst& compare) {
  return {ReadThrough(reader, i, compare, 1), ReadThrough(reader, i, compare, 2)};
}

/// The literal that a select's condition reads for `channel`, after its modifiers.
std::optional<float> ConditionAt(const IRInst& select, int channel) {
  const std::optional<Literal> value = SourceLiteral(select, 1, channel);
  if (!value || value->type != LiteralType::Float) return std::nullopt;
  return value->asFloat();
}

bool SelectTakesFirst(Op op, float condition) {
  switch (op) {
    case Op::CNDE_V: return condition == 0;
    case Op::CNDGT_V: return condition > 0;
    default: return condition >= 0;
  }
}

struct FloatCompare {
  Op op;
  bool exchanges;     ///< The select tests second − first.
  bool equality;      ///< Read as −|t|, which is 0 only for equal operands.
  float taken, left;  ///< What the select gives for a true and a false test.
};

constexpr FloatCompare kCompares[] = {
    {Op::SETE_V, false, true, 1, 0},
    {Op::SETGE_V, false, false, 1, 0},
    {Op::SETNE_V, false, true, 0, 1},
    {Op::SETGT_V, true, false, 0, 1},
};

}  // namespace

bool KillOfSum(SimplifyRequest& request) {
  IRInst& kill = request.inst;
  if (!kill.is(Op::KILLGT_V, Op::KILLGE_V, Op::KILLNE_V)) return false;
  for (int i = 1; i <= 2; ++i) {
    IRInst* sum = kill.sourceDef(i);
    if (!sum || !sum->is(Op::ADD_V) || sum->hasPrevValue() || sum->hasResultModifier() ||
        kill.source(i).hasModifier() || !IsFloatLiteral(kill, 3 - i, 0.0f))
      continue;
    IROperand a = ReadThrough(kill, i, *sum, 1), b = ReadThrough(kill, i, *sum, 2);
    // a + b against 0 is a against −b; 0 against a + b is −a against b.
    (i == 1 ? b : a).neg ^= true;
    kill.setSource(1, a);
    kill.setSource(2, b);
    sum->deleteIfDead();
    return true;
  }
  return false;
}

bool KillOfCompare(SimplifyRequest& request) {
  struct KillOf {
    Op compare, kill;
  };
  constexpr KillOf kKills[] = {
      {Op::SETE_DX10, Op::KILLE_V},   {Op::SETGT_DX10, Op::KILLGT_V}, {Op::SETGE_DX10, Op::KILLGE_V},
      {Op::SETNE_DX10, Op::KILLNE_V}, {Op::SETEi, Op::KILLE_INT},     {Op::SETGTi, Op::KILLGT_INT},
      {Op::SETGEi, Op::KILLGE_INT},   {Op::SETGTui, Op::KILLGT_UINT}, {Op::SETGEui, Op::KILLGE_UINT},
      {Op::SETNEi, Op::KILLNE_INT},
  };
  IRInst& kill = request.inst;
  if (!kill.is(Op::KILLNE_INT) || !IsIntLiteral(kill, 2, 0) || kill.source(1).hasModifier()) return false;
  const IRInst* compare = kill.sourceDef(1);
  if (!IsIntBoolCompare(compare)) return false;
  for (const KillOf& pair : kKills) {
    if (!compare->is(pair.compare)) continue;
    const auto [a, b] = OperandsOf(kill, 1, *compare);
    kill.rebuildAs(pair.kill, {a, b});
    return true;
  }
  return false;
}

bool ConstantCondition(SimplifyRequest& request) {
  IRInst& select = request.inst;
  if (!select.is(Op::CNDE_V, Op::CNDGE_V, Op::CNDGT_V)) return false;
  std::optional<bool> first;
  for (int c : select.dest.mask.computed()) {
    const std::optional<float> condition = ConditionAt(select, c);
    if (!condition || std::isnan(*condition)) return false;
    const bool takesFirst = SelectTakesFirst(select.op(), *condition);
    if (first && *first != takesFirst) return false;
    first = takesFirst;
  }
  if (!first) return false;
  select.rebuildAs(Op::MOV_V, {select.source(*first ? 2 : 3)});
  return true;
}

/// Every select as a test of greater or equal: a == 0 is −|a| >= 0, and a > 0 is the opposite of −a >= 0.
bool CanonicalSelect(SimplifyRequest& request) {
  IRInst& select = request.inst;
  if (!request.has(Option::NestedSelects) && !request.has(Option::SelectAgainstHalf)) return false;
  if (select.is(Op::CNDE_V)) {
    IROperand test = select.source(1);
    test.neg = false;
    test.abs = true;
    select.rebuildAs(Op::CNDGE_V, {test.negated(), select.source(2), select.source(3)});
    return true;
  }
  if (select.is(Op::CNDGT_V)) {
    select.rebuildAs(Op::CNDGE_V, {select.source(1).negated(), select.source(3), select.source(2)});
    return true;
  }
  return false;
}

/// x >= 0 ? x : −x is |x|.
bool AbsoluteFromSelect(SimplifyRequest& request) {
  IRInst& select = request.inst;
  if (!select.is(Op::CNDGE_V) || !select.graph().target().traits().hasAbsModifier) return false;
  const IROperand &t = select.source(1), &a = select.source(2), &b = select.source(3);
  if (t.def() != a.def() || a.def() != b.def() || t.swizzle != a.swizzle || a.swizzle != b.swizzle || t.abs || a.abs ||
      b.abs || a.neg == b.neg)
    return false;
  // The first copy is taken where t is not negative: |x| when it is x itself.
  const bool negated = t.neg != a.neg;
  IROperand magnitude = a;
  magnitude.neg = negated;
  magnitude.abs = true;
  select.rebuildAs(Op::MOV_V, {magnitude});
  return true;
}

/// 0.5 − a >= 0 ? x : y is the machine's select against one half, with its operands the other way round.
bool SelectAgainstHalf(SimplifyRequest& request) {
  IRInst& select = request.inst;
  if (!select.is(Op::CNDGE_V) || !AcceptsOpcode(select, Op::IR_CND05_V)) return false;
  const IRInst* t = select.sourceDef(1);
  if (!t || !t->is(Op::ADD_V) || t->hasPrevValue() || t->hasResultModifier() || select.source(1).abs) return false;
  for (int h = 1; h <= 2; ++h) {
    const IROperand& half = t->source(h);
    const IROperand& a = t->source(3 - h);
    // The half enters positive and a negated, once the select's own negate is applied.
    const bool flip = select.source(1).neg;
    if (a.neg == flip || a.abs || half.abs) continue;
    const std::optional<float> value = ScalarFloat(*t, h);
    if (!value || (flip ? -*value : *value) != 0.5f) continue;
    IROperand plain = ReadThrough(select, 1, *t, 3 - h);
    plain.neg = false;
    select.rebuildAs(Op::IR_CND05_V, {plain, select.source(3), select.source(2)});
    return true;
  }
  return false;
}

/// A select on a select of two literals: the outer test depends only on which literal the inner one chose.
bool NestedSelect(SimplifyRequest& request) {
  IRInst& select = request.inst;
  bool changed = false;
  while (select.is(Op::CNDGE_V)) {
    const IRInst* inner = select.sourceDef(1);
    if (!inner || !inner->is(Op::CNDGE_V) || inner->hasPrevValue() || inner->hasResultModifier() ||
        select.source(1).abs || !inner->dest.mask.computed().covers(select.sourceComponentsRead(1)))
      break;
    const std::optional<float> k1 = ScalarFloat(*inner, 2), k2 = ScalarFloat(*inner, 3);
    if (!k1 || !k2 || std::isnan(*k1) || std::isnan(*k2)) break;
    const bool flip = select.source(1).neg;
    const bool first = (flip ? -*k1 : *k1) >= 0, second = (flip ? -*k2 : *k2) >= 0;
    if (first == second) {
      select.rebuildAs(Op::MOV_V, {select.source(first ? 2 : 3)});
      return true;
    }
    IROperand condition = ReadThrough(select, 1, *inner, 1);
    const IROperand x = select.source(first ? 2 : 3), y = select.source(first ? 3 : 2);
    select.rebuildAs(Op::CNDGE_V, {condition, x, y});
    changed = true;
  }
  return changed;
}

/// a == b, a >= b and their kin as a select on a − b. The difference is what the select needs: a sum of the two
/// operands would test something else.
bool CompareToSelect(SimplifyRequest& request) {
  IRInst& compare = request.inst;
  for (const FloatCompare& row : kCompares) {
    if (!compare.is(row.op) || compare.hasExtraSources()) continue;
    IROperand first = compare.source(row.exchanges ? 2 : 1), second = compare.source(row.exchanges ? 1 : 2);
    FlowGraph& graph = compare.graph();
    IRInst* difference = graph.newValue(Op::ADD_V, {first, second.negated()}, compare.dest.mask.computed());
    compare.block()->insertBefore(&compare, difference);
    IROperand test = graph.resultOf(difference, Swizzle::inPlace(compare.writtenChannels()));
    test.abs = test.neg = row.equality;
    compare.rebuildAs(Op::CNDGE_V, {test, graph.literals.operandFor(row.taken), graph.literals.operandFor(row.left)});
    compare.dropUnwrittenChannelReads();
    difference->dropUnwrittenChannelReads();
    return true;
  }
  return false;
}

bool FloatCompareFromMask(SimplifyRequest& request) {
  constexpr Op kFloatForms[] = {Op::SETE_V, Op::SETGT_V, Op::SETGE_V, Op::SETNE_V};
  IRInst& mask = request.inst;
  if (!mask.is(Op::ANDi) || mask.hasPrevValue()) return false;
  for (int i = 1; i <= 2; ++i) {
    const IRInst* compare = mask.sourceDef(i);
    if (!IsIntLiteral(mask, 3 - i, 0x3F800000) || mask.source(i).hasModifier() || !IsIntBoolCompare(compare) ||
        compare->op() < Op::SETE_DX10 || compare->op() > Op::SETNE_DX10)
      continue;
    const auto [a, b] = OperandsOf(mask, i, *compare);
    mask.rebuildAs(kFloatForms[static_cast<int>(compare->op()) - static_cast<int>(Op::SETE_DX10)], {a, b});
    return true;
  }
  return false;
}

bool EqualsTrue(SimplifyRequest& request) {
  IRInst& equal = request.inst;
  if (!equal.is(Op::SETEi)) return false;
  for (int i = 1; i <= 2; ++i) {
    if (!IsIntBoolCompare(equal.sourceDef(i)) || equal.source(i).hasModifier() || !IsIntLiteral(equal, 3 - i, ~0u))
      continue;
    equal.rebuildAs(Op::MOV_V, {equal.source(i)});
    return true;
  }
  return false;
}

namespace {

/// The relation that holds of (b, a) where `kind` holds of (a, b).
CompareKind Mirrored(CompareKind kind) {
  constexpr CompareKind kMirror[] = {CompareKind::Equal,     CompareKind::NotEqual, CompareKind::Less,
                                     CompareKind::LessEqual, CompareKind::Greater,  CompareKind::GreaterEqual};
  return kMirror[static_cast<int>(kind)];
}

/// A select as t >= 0 ? first : second.
struct GreaterEqualSelect {
  IROperand test;
  int first, second;
};

std::optional<GreaterEqualSelect> AsGreaterEqual(const IRInst& select, bool strict) {
  if (!select.is(Op::CNDGE_V, Op::CNDE_V, Op::CNDGT_V)) return std::nullopt;
  IROperand test = select.source(1);
  if (select.is(Op::CNDGE_V)) return GreaterEqualSelect{test, 2, 3};
  if (select.is(Op::CNDE_V)) {
    test.abs = true;
    test.neg = true;
    return GreaterEqualSelect{test, 2, 3};
  }
  // t > 0 is the opposite of -t >= 0 but for a NaN, which takes the second either way.
  if (select.is(Op::CNDGT_V) && !strict) return GreaterEqualSelect{test.negated(), 3, 2};
  return std::nullopt;
}

/// One round of the fold; true when the branch changed.
bool FoldSelectOfConstantsOnce(IRInst& branch, bool strict) {
  if (branch.compareKind > CompareKind::LessEqual) return false;
  if (GetSourceScalarLiteral(branch, 1) && !GetSourceScalarLiteral(branch, 2)) {
    branch.swapSources(1, 2);
    branch.compareKind = Mirrored(branch.compareKind);
  }
  const std::optional<Literal> bound = GetSourceScalarLiteral(branch, 2);
  const IRInst* select = branch.sourceDef(1);
  const int channel = branch.source(1).swizzle[kX];
  if (!bound || bound->type != LiteralType::Float || !select || channel >= kChannels || select->hasPrevValue() ||
      select->hasResultModifier())
    return false;
  const std::optional<GreaterEqualSelect> form = AsGreaterEqual(*select, strict);
  if (!form) return false;
  const std::optional<Literal> first = SourceLiteral(*select, form->first, channel);
  const std::optional<Literal> second = SourceLiteral(*select, form->second, channel);
  if (!first || !second || first->type != LiteralType::Float || second->type != LiteralType::Float) return false;
  const float a = std::bit_cast<float>(branch.source(1).applyModifiers(first->bits));
  const float b = std::bit_cast<float>(branch.source(1).applyModifiers(second->bits));
  const float limit = bound->asFloat();
  const bool holdsFirst = CompareHolds(branch.compareKind, a, limit),
             holdsSecond = CompareHolds(branch.compareKind, b, limit);
  if (holdsFirst == holdsSecond) {
    branch.setSourceFloatLiteral(1, a);
    branch.source(1).neg = branch.source(1).abs = false;
    return true;
  }
  // Where only the second passes, the branch holds where the test fails: t < 0, which a NaN test fails too.
  if (!holdsFirst && strict) return false;
  branch.setSource(1, form->test.swizzled(branch.source(1).swizzle));
  branch.compareKind = holdsFirst ? CompareKind::GreaterEqual : CompareKind::Less;
  if (!bound->isZero()) {
    branch.setSourceFloatLiteral(2, 0.0f);
    branch.source(2).neg = branch.source(2).abs = false;
  }
  return true;
}

}  // namespace

/// A branch on a compare of a select between two constants with a constant tests the select's own condition, or
/// nothing where both constants give one outcome.
bool FoldSelectOfConstantsIntoBranch(SimplifyRequest& request) {
  IRInst& branch = request.inst;
  if (!branch.is(Op::IR_CMP2)) return false;
  constexpr int kMostRounds = 8;
  bool changed = false;
  for (int round = 0; round < kMostRounds && FoldSelectOfConstantsOnce(branch, request.strictFloat); ++round)
    changed = true;
  return changed;
}

namespace {

/// Where the value that a branch tests already sets the predicate: it holds the compare's kind and the branch reads
/// it against zero.
bool ReadsCarrier(const IRInst& branch) {
  const IRInst* tested = branch.sourceDef(1);
  const std::optional<Literal> bound = GetSourceScalarLiteral(branch, 2);
  return tested && tested->has(InstFlag::HoldsCompareKind) && bound && bound->isZero();
}

/// The instruction that computes the value tested against zero carries the compare itself, where nothing else reads
/// it and its sign can be turned from inside: the producers whose sources decide the sign of the result.
IRInst* ProducerAsCarrier(IRInst& branch, bool turned) {
  struct SignSources {
    Op op;
    int first, second;  ///< The sources to negate; 0 for none.
  };
  constexpr SignSources kProducers[] = {
      {Op::ADD_V, 1, 2},  {Op::MUL_V, 1, 0},  {Op::MULADD_V, 1, 3},
      {Op::DOT3_V, 1, 0}, {Op::DOT4_V, 1, 0}, {Op::DOT2ADD_V, 1, 3},
  };
  IRInst* producer = branch.sourceDef(1);
  if (!producer || branch.source(1).hasModifier() || producer->block() != branch.block() ||
      !producer->hasSingleFreeUse() || producer->hasResultModifier() || producer->hasPrevValue() ||
      producer->has(InstFlag::HoldsCompareKind | InstFlag::SetsPredicate | InstFlag::SideEffect))
    return nullptr;
  const auto row = std::find_if(std::begin(kProducers), std::end(kProducers),
                                [&](const SignSources& r) { return producer->is(r.op); });
  if (row == std::end(kProducers) && !producer->isMove()) return nullptr;
  const SignSources sign = row == std::end(kProducers) ? SignSources{producer->op(), 1, 0} : *row;
  if (turned) {
    for (int i : {sign.first, sign.second}) {
      if (i > 0) producer->source(i).neg = !producer->source(i).neg;
    }
  }
  return producer;
}

}  // namespace

/// A branch on a compare as the predicate that an instruction in front of it sets: that instruction computes the
/// compared value and holds the kind, and the branch tests it against zero. Greater and less-or-equal test the
/// negated value, so that only equal, not equal, greater-or-equal and less are left.
bool PredicateSettingForm(SimplifyRequest& request) {
  IRInst& branch = request.inst;
  if (!branch.is(Op::IR_CMP2) || branch.compareKind > CompareKind::LessEqual || ReadsCarrier(branch)) return false;
  const std::optional<Literal> first = GetSourceScalarLiteral(branch, 1), second = GetSourceScalarLiteral(branch, 2);
  const std::optional<Literal>& literal = first ? first : second;
  if ((first && second) || (literal && literal->type != LiteralType::Float)) return false;
  // A pre-subtract is read only by the instructions that the machine can pair it with.
  for (int i = 1; i <= 2; ++i) {
    if (const IRInst* def = branch.sourceDef(i); def && def->isPresubOp()) return false;
  }
  if (first) {
    branch.swapSources(1, 2);
    branch.compareKind = Mirrored(branch.compareKind);
  }
  const std::optional<Literal> bound = GetSourceScalarLiteral(branch, 2);
  const bool turned = branch.compareKind == CompareKind::Greater || branch.compareKind == CompareKind::LessEqual;
  const CompareKind kind = !turned                                      ? branch.compareKind
                           : branch.compareKind == CompareKind::Greater ? CompareKind::Less
                                                                        : CompareKind::GreaterEqual;
  const int channel = branch.source(1).swizzle[kX];
  const auto atChannel = [&](IROperand operand) {
    operand.swizzle = Swizzle::replicate(operand.swizzle[kX]).restricted(ChannelSet::only(kX));
    return operand;
  };
  FlowGraph& graph = branch.graph();
  IRInst* carrier = nullptr;
  int read = kX;
  if (bound && bound->isZero()) {
    carrier = ProducerAsCarrier(branch, turned);
    read = channel;
    if (!carrier) {
      // A copy of the value, in x where the branch reads x and else in w.
      read = channel == kX ? kX : kW;
      IROperand copied = branch.source(1);
      copied.swizzle = Swizzle::replicate(channel).restricted(ChannelSet::only(read));
      carrier = graph.newValue(Op::MOV_V, {turned ? copied.negated() : copied}, WriteMask::only(read));
      carrier->flags.set(InstFlag::NoCoalesce);
      branch.block()->insertBefore(&branch, carrier);
    }
  } else {
    // Against another value, or a constant other than zero, the carrier is the difference.
    const IROperand a = atChannel(branch.source(1)), b = atChannel(branch.source(2));
    carrier = graph.newValue(Op::ADD_V, {turned ? a.negated() : a, turned ? b : b.negated()}, WriteMask::only(kX));
    branch.block()->insertBefore(&branch, carrier);
  }
  carrier->flags.set(InstFlag::HoldsCompareKind);
  carrier->compareKind = kind;
  branch.setSource(1, IROperand(carrier, Swizzle::replicate(read)));
  branch.setSourceFloatLiteral(2, 0.0f);
  branch.source(2).neg = branch.source(2).abs = false;
  branch.compareKind = kind;
  // Read by nothing but the branch, it sets the predicate and writes no register.
  if (carrier->useCount() < 2) carrier->setDest(RegFile::None, -1, carrier->dest.mask);
  return true;
}

/// A branch on a compare that nothing else reads compares the two operands itself, where the machine branches on a
/// compare of two values.
bool FoldCompareIntoBranch(SimplifyRequest& request) {
  struct BranchOn {
    Op compare;
    CompareKind whenFalse;
    bool exchanges;
  };
  constexpr BranchOn kBranches[] = {
      {Op::SETE_V, CompareKind::NotEqual, false},
      {Op::SETGT_V, CompareKind::GreaterEqual, true},
      {Op::SETGE_V, CompareKind::Greater, true},
      {Op::SETNE_V, CompareKind::Equal, false},
  };
  IRInst& branch = request.inst;
  if (!branch.is(Op::IR_CMP1D) || !branch.graph().target().traits().twoSourceBranches) return false;
  const IRInst* compare = branch.sourceDef(1);
  if (!compare || !compare->hasSingleUse() || compare->hasPrevValue() || compare->hasResultModifier() ||
      branch.source(1).hasModifier())
    return false;
  for (int i = 1; i <= 2; ++i) {
    const IRInst* operand = compare->sourceDef(i);
    if (operand && operand->is(Category::Projection) && !operand->isProjectionToKc()) return false;
  }
  for (const BranchOn& row : kBranches) {
    if (!compare->is(row.compare)) continue;
    const bool onFalse = branch.compareKind == CompareKind::Equal || branch.compareKind == CompareKind::IntEqual;
    const bool onTrue = branch.compareKind == CompareKind::NotEqual || branch.compareKind == CompareKind::IntNotEqual;
    if (!onFalse && !onTrue) return false;
    const auto [a, b] = OperandsOf(branch, 1, *compare);
    constexpr CompareKind kOwnKind[] = {CompareKind::Equal, CompareKind::Greater, CompareKind::GreaterEqual,
                                        CompareKind::NotEqual};
    const CompareKind kind = onFalse ? row.whenFalse : kOwnKind[&row - kBranches];
    const bool exchanges = onFalse && row.exchanges;
    branch.rebuildAs(Op::IR_CMP2, {exchanges ? b : a, exchanges ? a : b});
    branch.compareKind = kind;
    return true;
  }
  return false;
}

namespace {

constexpr uint32_t kQuarterBits = 0x3E800000;

/// A boolean as a quarter: the bits of 0.25 masked by an integer compare, or a halved float compare.
struct QuarterBoolean {
  IRInst* mask = nullptr;  ///< The ANDi, when it is one.
  IRInst* compare = nullptr;
};

std::optional<QuarterBoolean> QuarterBooleanOf(const IRInst& add, int i) {
  IRInst* def = add.sourceDef(i);
  if (!def || add.source(i).hasModifier() || def->hasPrevValue()) return std::nullopt;
  if (def->isMove() && def->resultShift == -1 && !def->clamp && !def->source(1).hasModifier() && def->sourceDef(1) &&
      YieldsFloatBool(def->sourceDef(1)->op()))
    return QuarterBoolean{};
  if (!def->is(Op::ANDi) || !def->hasSingleFreeUse()) return std::nullopt;
  for (int k = 1; k <= 2; ++k) {
    IRInst* compare = def->sourceDef(k);
    if (IsIntLiteral(*def, 3 - k, kQuarterBits) && !def->source(k).hasModifier() && IsIntBoolCompare(compare) &&
        compare->hasSingleFreeUse() && compare->op() >= Op::SETE_DX10 && compare->op() <= Op::SETNE_DX10)
      return QuarterBoolean{def, compare};
  }
  return std::nullopt;
}

}  // namespace

bool BooleanAdd(SimplifyRequest& request) {
  constexpr Op kFloatForms[] = {Op::SETE_V, Op::SETGT_V, Op::SETGE_V, Op::SETNE_V};
  IRInst& add = request.inst;
  if (!add.is(Op::ADD_V)) return false;
  const auto first = QuarterBooleanOf(add, 1), second = QuarterBooleanOf(add, 2);
  if (!first || !second || first->compare == second->compare) return false;
  for (const QuarterBoolean& term : {*first, *second}) {
    if (!term.mask) continue;
    // The compare gives 1.0 halved, and the move that takes the mask's place halves it once more.
    term.compare->changeOpcode(kFloatForms[static_cast<int>(term.compare->op()) - static_cast<int>(Op::SETE_DX10)]);
    term.compare->resultShift = -1;
    IROperand read = term.mask->source(term.mask->sourceDef(1) == term.compare ? 1 : 2);
    term.mask->rebuildAs(Op::MOV_V, {read});
    term.mask->resultShift = -1;
  }
  return true;
}

}  // namespace vek::sc
