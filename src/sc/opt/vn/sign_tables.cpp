/*
 * Decides compares, and which source a max or min picks, from sign classes alone. SourceSignClass
 * finds the class of one source channel, and the classes it returns are what CompareOutcome and
 * SelectionOf take as arguments. Both are plain lookups: the compare table is expanded at compile
 * time from a compact list of outcome lines, the selection table is written out in full. Whatever
 * the tables do not settle is reported as undecided or 0.
 */
#include "sc/opt/vn/sign_tables.h"

#include <array>
#include <initializer_list>

#include "sc/ir/flow_graph.h"
#include "sc/opt/vn/value_number_record.h"

namespace vek::sc {
namespace {

using S = SignClass;
using K = CompareKind;

// The outcome lines use eight kinds, and each one's code must be below this bound. A larger code
// would index outside the array while kOutcomes is built, which stops the compilation.
constexpr int kKinds = 8;

/// One line of the outcome table: for the first value's class and these kinds, the second value's classes for which
/// the compare holds and those for which it fails.
struct OutcomeLine {
  // The class of the first value. No line has Unknown here or in its lists, so an unknown side
  // leaves a compare open.
  S a;
  std::initializer_list<K> kinds;
  std::initializer_list<S> holds;
  std::initializer_list<S> fails;
};

// Kinds IntEqual and IntNotEqual compare bits: +0 and -0 differ there, so two zeros decide nothing for them.
constexpr OutcomeLine kOutcomeLines[] = {
    {S::Negative, {K::Equal, K::Greater, K::GreaterEqual, K::IntEqual}, {}, {S::Zero, S::NotNegative, S::Positive}},
    {S::Negative, {K::NotEqual, K::Less, K::LessEqual, K::IntNotEqual}, {S::Zero, S::NotNegative, S::Positive}, {}},
    {S::NotPositive, {K::Equal, K::GreaterEqual, K::IntEqual}, {}, {S::Positive}},
    {S::NotPositive, {K::NotEqual, K::Less, K::IntNotEqual}, {S::Positive}, {}},
    {S::NotPositive, {K::Greater}, {}, {S::Zero, S::NotNegative, S::Positive}},
    {S::NotPositive, {K::LessEqual}, {S::Zero, S::NotNegative, S::Positive}, {}},
    {S::Zero, {K::Equal}, {S::Zero}, {S::Negative, S::NotZero, S::Positive}},
    {S::Zero, {K::IntEqual}, {}, {S::Negative, S::NotZero, S::Positive}},
    {S::Zero, {K::NotEqual}, {S::Negative, S::NotZero, S::Positive}, {S::Zero}},
    {S::Zero, {K::IntNotEqual}, {S::Negative, S::NotZero, S::Positive}, {}},
    {S::Zero, {K::Greater}, {S::Negative}, {S::Zero, S::NotNegative, S::Positive}},
    {S::Zero, {K::GreaterEqual}, {S::Negative, S::NotPositive, S::Zero}, {S::Positive}},
    {S::Zero, {K::Less}, {S::Positive}, {S::Negative, S::NotPositive, S::Zero}},
    {S::Zero, {K::LessEqual}, {S::Zero, S::NotNegative, S::Positive}, {S::Negative}},
    {S::NotZero, {K::Equal, K::IntEqual}, {}, {S::Zero}},
    {S::NotZero, {K::NotEqual, K::IntNotEqual}, {S::Zero}, {}},
    {S::NotNegative, {K::Equal, K::LessEqual, K::IntEqual}, {}, {S::Negative}},
    {S::NotNegative, {K::NotEqual, K::Greater, K::IntNotEqual}, {S::Negative}, {}},
    {S::NotNegative, {K::GreaterEqual}, {S::Negative, S::NotPositive, S::Zero}, {}},
    {S::NotNegative, {K::Less}, {}, {S::Negative, S::NotPositive, S::Zero}},
    {S::Positive, {K::Equal, K::Less, K::LessEqual, K::IntEqual}, {}, {S::Negative, S::NotPositive, S::Zero}},
    {S::Positive,
     {K::NotEqual, K::Greater, K::GreaterEqual, K::IntNotEqual},
     {S::Negative, S::NotPositive, S::Zero},
     {}},
};

using OutcomeTable = std::array<std::array<std::array<Outcome, kSignClasses>, kKinds>, kSignClasses>;

// Expands each line into one cell per kind and second class. Zero with Greater, for example, marks
// Negative as Holds and Zero, NotNegative and Positive as Fails. Cells that no line names keep the
// enum's value 0, so that value has to stand for undecided. If two lines name the same cell, the
// later one wins.
constexpr OutcomeTable BuildOutcomes() {
  OutcomeTable table{};
  for (const OutcomeLine& line : kOutcomeLines) {
    for (K kind : line.kinds) {
      for (S b : line.holds)
        table[static_cast<int>(line.a)][static_cast<int>(kind)][static_cast<int>(b)] = Outcome::Holds;
      for (S b : line.fails)
        table[static_cast<int>(line.a)][static_cast<int>(kind)][static_cast<int>(b)] = Outcome::Fails;
    }
  }
  return table;
}

constexpr OutcomeTable kOutcomes = BuildOutcomes();

/// Which source the maximum is, by the classes of the two: rows the first source's class, columns the second's.
/// The minimum is its mirror.
constexpr int kMaxSelection[kSignClasses][kSignClasses] = {
    {0, 0, 0, 0, 0, 0, 0},  //
    {0, 0, 0, 2, 0, 2, 2},  // negative
    {0, 0, 0, 2, 0, 2, 2},  // not positive
    {0, 1, 1, 1, 0, 2, 2},  // zero
    {0, 0, 0, 0, 0, 0, 0},  //
    {0, 1, 1, 1, 0, 0, 0},  // not negative
    {0, 1, 1, 1, 0, 0, 0},  // positive
};

}  // namespace

// Answers 1 or 2 for the source to keep, or 0 when the classes do not tell. Taking 3 minus the
// answer exchanges 1 and 2 for a minimum: for Negative and Positive the maximum is source 2 and
// the minimum is source 1. Two zeros give 1 for max and 2 for min.
int SelectionOf(bool max, SignClass a, SignClass b) {
  const int selected = kMaxSelection[static_cast<int>(a)][static_cast<int>(b)];
  return max || selected == 0 ? selected : 3 - selected;
}

Outcome CompareOutcome(SignClass a, CompareKind kind, SignClass b) {
  // None is no comparison and has no outcome line, so it is answered before its code is used as an
  // index.
  if (kind == CompareKind::None) return Outcome::Undecided;
  return kOutcomes[static_cast<int>(a)][static_cast<int>(kind)][static_cast<int>(b)];
}

// An empty result means the source cannot be used at all, while Unknown means that it can but its
// sign is not known. fromEntry is only ever set, not cleared, so one flag can gather the answer
// over several sources; the caller initializes it. Constants leave it alone, because their class
// comes from the value itself.
std::optional<SignClass> SourceSignClass(const ValueNumberRecord& record, int i, int channel, bool& fromEntry) {
  const IRInst& inst = record.instruction();
  const ValueNumber number = record.operandValue(i, channel);
  if (number == vn::kNone) return std::nullopt;
  if (vn::IsConstant(number)) {
    const auto value = record.constantValue(number);
    // This returns before the modifier handling below, so neither the maps nor the strict float
    // test apply to constants.
    return value ? SignClassOfConstant(*value, inst, i, channel) : SignClass::Unknown;
  }
  if (!vn::IsValue(number)) return SignClass::Unknown;
  // The classes describe numbers; an integer reading of them would tell -0 from +0.
  if (ValueTypeOfOperand(inst, i, channel) != ValueType::Float) return SignClass::Unknown;
  const ValueNumberEntry* entry = record.entryOf(number);
  SignClass sign = entry ? entry->classes.sign : SignClass::Unknown;
  const IROperand& operand = inst.source(i);
  // Under strict float a modified source gives no answer, even when its entry has a sign.
  if (operand.hasModifier() && record.context().isStrictFloat()) return std::nullopt;
  // Abs precedes neg, matching -|x|. A Positive entry read with neg becomes Negative, and
  // CompareOutcome then finds that it is less than Zero.
  if (operand.abs) sign = kSignLattice.map(RangeMap::Abs, sign);
  if (operand.neg) sign = kSignLattice.map(RangeMap::Neg, sign);
  // Tested after the maps, so the flag is also set when abs alone turned an Unknown entry into
  // NotNegative.
  fromEntry |= sign != SignClass::Unknown;
  return sign;
}

}  // namespace vek::sc
