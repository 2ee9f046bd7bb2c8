/*
 * Derives what sign and magnitude a value can have from its opcode and the classes of its sources,
 * using constant tables. ComputeSignClass and ComputeMagnitudeClass handle one channel:
 * CombineSources picks the opcode's rule, SourceClass supplies the operand classes, and the answer
 * lands in the channel's own ValueNumberEntry. MarkRangeIntrinsics writes into the same entries
 * for opcodes without a rule, so on a given record it has to follow the Compute steps, which would
 * overwrite it with weaker classes. The SetResult functions copy classes from constants or entries
 * into record.result and therefore need the entries filled first.
 */
#include "sc/opt/vn/range_classes.h"

#include <bit>
#include <cmath>

#include "sc/ir/flow_graph.h"
#include "sc/opt/vn/value_number_record.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

using S = SignClass;
using M = MagnitudeClass;
// The digit in each short name is the enum's code, and combine and map index by that code, so a
// table can be read by position: in Add, row 1 column 6 is negative plus positive, which gives s0.
constexpr S s0 = S::Unknown, s1 = S::Negative, s2 = S::NotPositive, s3 = S::Zero, s4 = S::NotZero, s5 = S::NotNegative,
            s6 = S::Positive;
constexpr M m0 = M::Unknown, m1 = M::One, m2 = M::Zero, m3 = M::MinusOne, m4 = M::UnitInterval,
            m5 = M::NegativeUnitInterval;

}  // namespace

// Rows are the first operand's class, columns the second's. Where an entry could say more, it
// says what the rules that read it were built on.
constexpr RangeLattice<SignClass, kSignClasses> kSignLattice =
    {
        .binary =
            {
                // Add.
                {{s0, s0, s0, s0, s0, s0, s0},
                 {s0, s1, s1, s1, s0, s0, s0},
                 {s0, s1, s2, s2, s0, s0, s0},
                 {s0, s1, s2, s3, s4, s5, s6},
                 {s0, s0, s0, s4, s0, s0, s0},
                 {s0, s0, s0, s5, s0, s5, s6},
                 {s0, s0, s0, s6, s0, s6, s6}},
                // Mul: zero times anything is zero.
                {{s0, s0, s0, s0, s0, s0, s0},
                 {s0, s6, s5, s3, s0, s2, s1},
                 {s0, s5, s5, s3, s0, s2, s2},
                 {s0, s3, s3, s3, s0, s3, s3},
                 {s0, s0, s0, s3, s0, s0, s0},
                 {s0, s2, s2, s3, s0, s5, s5},
                 {s0, s1, s2, s3, s0, s5, s6}},
                // Max.
                {{s0, s0, s0, s0, s0, s0, s0},
                 {s0, s1, s2, s3, s0, s5, s6},
                 {s0, s2, s2, s3, s0, s5, s6},
                 {s0, s3, s3, s3, s0, s5, s6},
                 {s0, s0, s0, s0, s0, s0, s0},
                 {s0, s5, s5, s5, s0, s5, s6},
                 {s0, s6, s6, s6, s0, s6, s6}},
                // Min: min(0, not positive) is not positive either way round.
                {{s0, s0, s0, s0, s0, s0, s0},
                 {s0, s1, s1, s1, s0, s1, s1},
                 {s0, s1, s2, s2, s0, s2, s2},
                 {s0, s1, s2, s3, s0, s3, s3},
                 {s0, s0, s0, s0, s0, s0, s0},
                 {s0, s1, s2, s3, s0, s5, s5},
                 {s0, s1, s2, s3, s0, s5, s6}},
                // Select: either operand.
                {{s0, s0, s0, s0, s0, s0, s0},
                 {s0, s1, s2, s2, s0, s0, s0},
                 {s0, s2, s2, s2, s0, s0, s0},
                 {s0, s2, s2, s3, s0, s5, s5},
                 {s0, s0, s0, s0, s0, s0, s0},
                 {s0, s0, s0, s5, s0, s5, s5},
                 {s0, s0, s0, s5, s0, s5, s6}},
            },
        .unary =
            {
                {s5, s6, s5, s3, s0, s5, s6},  // Abs.
                {s0, s6, s5, s3, s0, s2, s1},  // Neg.
                {s5, s3, s5, s3, s5, s5, s6},  // Clamp to [0, 1].
            },
};

// No class describes [-1, 1], so UnitInterval plus NegativeUnitInterval is m0; so is UnitInterval
// plus itself, which can reach 2. One plus MinusOne is exactly Zero. The order of operands can
// matter: Max of Zero and NegativeUnitInterval gives UnitInterval, and with the two exchanged it
// gives Zero. Both contain the true result 0.
constexpr RangeLattice<MagnitudeClass, kMagnitudeClasses> kMagnitudeLattice = {
    .binary =
        {
            // Add.
            {{m0, m0, m0, m0, m0, m0},
             {m0, m0, m1, m2, m0, m4},
             {m0, m1, m2, m3, m4, m5},
             {m0, m2, m3, m0, m5, m0},
             {m0, m0, m4, m5, m0, m0},
             {m0, m4, m5, m0, m0, m0}},
            // Mul: zero times anything is zero.
            {{m0, m0, m2, m0, m0, m0},
             {m0, m1, m2, m0, m4, m5},
             {m2, m2, m2, m2, m2, m2},
             {m0, m0, m2, m0, m0, m0},
             {m0, m4, m2, m0, m0, m0},
             {m0, m5, m2, m0, m0, m0}},
            // Max.
            {{m0, m0, m0, m0, m0, m0},
             {m0, m1, m1, m1, m1, m1},
             {m0, m1, m2, m2, m4, m4},
             {m0, m1, m2, m3, m4, m5},
             {m0, m1, m4, m4, m4, m4},
             {m0, m1, m2, m5, m4, m5}},
            // Min.
            {{m0, m0, m0, m0, m0, m0},
             {m0, m1, m2, m3, m4, m5},
             {m0, m2, m2, m3, m2, m5},
             {m0, m3, m3, m3, m3, m3},
             {m0, m4, m2, m3, m4, m5},
             {m0, m5, m5, m3, m5, m5}},
            // Select.
            {{m0, m0, m0, m0, m0, m0},
             {m0, m1, m4, m0, m4, m0},
             {m0, m4, m2, m5, m4, m5},
             {m0, m0, m5, m3, m0, m5},
             {m0, m4, m4, m0, m4, m0},
             {m0, m0, m5, m5, m0, m5}},
        },
    .unary =
        {
            {m0, m1, m2, m1, m4, m4},  // Abs.
            {m0, m3, m2, m1, m5, m4},  // Neg.
            {m4, m1, m2, m2, m4, m2},  // Clamp to [0, 1].
        },
};

namespace {

/// The operation by which an opcode combines the classes of its sources.
struct RangeRule {
  // None is the default, and CombineSources answers Unknown for it, so an opcode that RuleOf does
  // not list simply has nothing known about it.
  enum Kind : uint8_t { None, Binary, MulAdd, Select, Copy } kind = None;
  // Read only for Binary; CombineSources names the operations of the other kinds itself.
  RangeOperation op = RangeOperation::Add;
};

// Magnitude has no rule for the reciprocals because they leave the intervals: 0.5 lies in [0, 1],
// its reciprocal 2 does not. MULADD_V is also followed for its sign alone.
RangeRule RuleOf(Op op, bool magnitude) {
  switch (op) {
    case Op::ADD_V: return {RangeRule::Binary, RangeOperation::Add};
    case Op::MUL_V: return {RangeRule::Binary, RangeOperation::Mul};
    case Op::MULADD_V: return magnitude ? RangeRule{} : RangeRule{RangeRule::MulAdd};
    case Op::MAX_V: return {RangeRule::Binary, RangeOperation::Max};
    case Op::MIN_V: return {RangeRule::Binary, RangeOperation::Min};
    case Op::CNDE_V:
    case Op::CNDGE_V:
    case Op::CNDGT_V: return {RangeRule::Select, RangeOperation::Select};
    case Op::MOV_V: return {RangeRule::Copy};
    case Op::RECIP_CLAMP:
    case Op::RECIP_FF:
    case Op::RECIP_IEEE:
    case Op::RECIPSQRT_CLAMP:
    case Op::RECIPSQRT_FF:
    case Op::RECIPSQRT_IEEE: return magnitude ? RangeRule{} : RangeRule{RangeRule::Copy};
    default: return {};
  }
}

// An instruction can carry sources past its own operands, as a store does with the memory before
// it. Those must not enter a rule, so the Compute functions read any index above this count as
// Unknown.
int FixedSourceCount(const IRInst& inst) { return std::min(inst.numSources(), inst.lastReadSource()); }

/// The class that source i supplies in the channel, its modifiers applied.
template <class Class, int N, class OfConstant, class OfEntry>
Class SourceClass(const ValueNumberRecord& record, const RangeLattice<Class, N>& lattice, int i, int channel,
                  bool mapUnknown, OfConstant ofConstant, OfEntry ofEntry) {
  const IRInst& inst = record.instruction();
  const ValueNumber number = record.operandValue(i, channel);
  // A constant is classified from its bits and returned at once; the abs and neg maps below do not
  // run on it. A constant number without an entry gives Unknown.
  if (vn::IsConstant(number)) {
    const ConstantValueEntry* constant = record.constantOf(number);
    return constant ? ofConstant(constant->value, inst, i, channel) : Class{};
  }
  Class value{};
  // With mapUnknown set, a channel whose number is neither a constant nor a value still passes
  // through the modifiers, since the sign table makes the abs of Unknown NotNegative. Magnitude
  // passes false and loses nothing by it: its Abs and Neg maps take Unknown to Unknown.
  if (vn::IsValue(number)) {
    if (const ValueNumberEntry* entry = record.entryOf(number)) value = ofEntry(entry->classes);
  } else if (!mapUnknown) {
    return value;
  }
  if (inst.isPhi()) return value;
  const IROperand& operand = inst.source(i);
  // Abs has to come before neg, because both together mean -|x|. A Negative value becomes Positive
  // and then Negative again; the other order would end at Positive.
  if (operand.abs) value = lattice.map(RangeMap::Abs, value);
  if (operand.neg) value = lattice.map(RangeMap::Neg, value);
  return value;
}

/// The opcode's rule over the sources' classes; `Unknown` for an opcode without one.
template <class Class, int N, class SourceOf>
Class CombineSources(const IRInst& inst, const RangeLattice<Class, N>& lattice, bool magnitude, SourceOf sourceOf) {
  const RangeRule rule = RuleOf(inst.op(), magnitude);
  switch (rule.kind) {
    case RangeRule::Binary: return lattice.combine(rule.op, sourceOf(1), sourceOf(2));
    case RangeRule::MulAdd:
      // The product's class feeds the sum: Negative times Negative is Positive, and adding a
      // NotNegative third source keeps it Positive.
      return lattice.combine(RangeOperation::Add, lattice.combine(RangeOperation::Mul, sourceOf(1), sourceOf(2)),
                             sourceOf(3));
    // Source 1 is only the condition. The result is source 2 or source 3, so the table gives a
    // class that covers both.
    case RangeRule::Select: return lattice.combine(RangeOperation::Select, sourceOf(2), sourceOf(3));
    case RangeRule::Copy: return sourceOf(1);
    case RangeRule::None: break;
  }
  return Class{};
}

/// A negative result shift scales toward zero: exactly 1 and -1 widen to their intervals.
MagnitudeClass AfterShift(MagnitudeClass value, int shift) {
  // Scaling up can leave an interval, as 0.75 doubled is 1.5, so only Zero keeps its class.
  if (shift > 0) return value == M::Zero ? M::Zero : M::Unknown;
  if (shift < 0) {
    if (value == M::One) return M::UnitInterval;
    if (value == M::MinusOne) return M::NegativeUnitInterval;
  }
  return value;
}

// The entry is created on first use and reused afterwards, so the sign and magnitude steps fill
// two fields of one entry in whichever order they run.
ValueNumberEntry& OwnEntry(ValueNumberRecord& record, int channel) {
  ValueNumberEntry*& entry = record.equivalentValue[channel];
  if (!entry) entry = record.context().newValueNumber(channel, &record);
  return *entry;
}

bool IsFloatSet(Op op) { return op == Op::SETE_V || op == Op::SETGT_V || op == Op::SETGE_V || op == Op::SETNE_V; }

}  // namespace

// Alternates between two questions: an index above 0 asks for a source of `at`, index 0 for its
// result. The channel is translated through each move's swizzle, so that a literal is read in the
// right component: channel 0 of a move that reads .y is answered by channel 1 of its source.
ValueType ValueTypeOfOperand(const IRInst& inst, int i, int channel) {
  const IRInst* at = &inst;
  int index = i;
  // The bound ends walks that circle among phis without meeting inst again. Crossing a move costs
  // two steps, one for its result and one for its source, so a chain of more than about 32 moves
  // gives Unknown.
  for (int steps = 0; steps < 64; ++steps) {
    // Asked for a source: look at what defines it.
    if (index > 0) {
      if (at->isPhi()) {
        // A phi's sources are all of the result's type.
      } else if (!at->is(Category::Move)) {
        const TargetOpcodeDesc& desc = at->desc();
        // A branch's compare kind, not its opcode flags, tells whether the compared bits are
        // integers.
        if (at->is(Category::Branch, Category::CompareBranch))
          return at->compareKind == CompareKind::IntEqual || at->compareKind == CompareKind::IntNotEqual
                     ? ValueType::Integer
                     : ValueType::Float;
        return desc.has(OpFlag::Integer) ? ValueType::Integer : ValueType::Float;
      }
      const IROperand& operand = at->source(index);
      // A selector of kChannels or more names no component, so the channel stays as it was.
      if (operand.swizzle[channel] < kChannels) channel = operand.swizzle[channel];
      const IRInst* def = operand.def();
      // Arriving back at inst means a cycle, such as a loop's phi, which says nothing about the
      // type.
      if (!def || def == &inst) return ValueType::Unknown;
      at = def;
      index = 0;
      continue;
    }
    // Asked for a result.
    if (at->isMove() || at->isPhi()) {
      if (at->lastReadSource() < 1) return ValueType::Unknown;
      // Moves and phis have no type of their own. For a phi the first source answers for the rest.
      index = 1;
      continue;
    }
    // A literal has a type for each channel. A load into the constant buffer file is not read as a
    // literal here and is typed by its opcode flags further down.
    if (at->is(Category::LoadConst) && at->dest.file != RegFile::ConstBuffer)
      return at->literal()[channel].type == LiteralType::Int ? ValueType::Integer : ValueType::Float;
    if (at->is(Category::Branch, Category::CompareBranch))
      return at->compareKind == CompareKind::IntEqual || at->compareKind == CompareKind::IntNotEqual
                 ? ValueType::Integer
                 : ValueType::Float;
    // IntegerResult counts here but not for sources: an opcode with that flag alone reads floats
    // and yields an integer.
    return at->desc().has(OpFlag::Integer | OpFlag::IntegerResult) ? ValueType::Integer : ValueType::Float;
  }
  return ValueType::Unknown;
}

SignClass SignClassOfConstant(uint32_t value, const IRInst& inst, int i, int channel) {
  // All-zero bits are zero as an integer and as a float, so this answer holds even when the type
  // cannot be found.
  if (value == 0) return S::Zero;
  switch (ValueTypeOfOperand(inst, i, channel)) {
    // Zero was handled above, so whatever is not greater than 0 is negative.
    case ValueType::Integer: return static_cast<int32_t>(value) > 0 ? S::Positive : S::Negative;
    case ValueType::Float: {
      const float f = std::bit_cast<float>(value);
      if (std::isnan(f)) return S::Unknown;
      // These bits are -0, which the test for value 0 misses and which f > 0 would turn into
      // Negative. Read as an integer, the same bits are Negative.
      if (value == 0x80000000u) return S::Zero;
      return f > 0 ? S::Positive : S::Negative;
    }
    case ValueType::Unknown: break;
  }
  return S::Unknown;
}

// The type decides: 0x3f800000 is One as a float but Unknown as an integer, while the bits 1 are
// One as an integer and UnitInterval as a float, where they are a tiny positive number.
MagnitudeClass MagnitudeClassOfConstant(uint32_t value, const IRInst& inst, int i, int channel) {
  if (value == 0) return M::Zero;
  switch (ValueTypeOfOperand(inst, i, channel)) {
    case ValueType::Integer: return value == 1 ? M::One : value == 0xffffffffu ? M::MinusOne : M::Unknown;
    case ValueType::Float: {
      const float f = std::bit_cast<float>(value);
      if (std::isnan(f)) return M::Unknown;
      if (f == 0) return M::Zero;
      if (f == 1) return M::One;
      if (f == -1) return M::MinusOne;
      if (f > 0 && f < 1) return M::UnitInterval;
      if (f > -1 && f < 0) return M::NegativeUnitInterval;
      return M::Unknown;
    }
    case ValueType::Unknown: break;
  }
  return M::Unknown;
}

// For an ADD_V of |x| and 1.0 with nothing known of x, the sources give NotNegative and Positive,
// and the table answers Positive.
void ComputeSignClass(ValueNumberRecord& record, int channel) {
  const IRInst& inst = record.instruction();
  SignClass value = CombineSources(inst, kSignLattice, false, [&](int i) {
    if (i > FixedSourceCount(inst)) return S::Unknown;
    return SourceClass(record, kSignLattice, i, channel, true, SignClassOfConstant,
                       [](const RangeClasses& classes) { return classes.sign; });
  });
  if (inst.clamp) value = kSignLattice.map(RangeMap::Clamp, value);
  OwnEntry(record, channel).classes.sign = value;
}

// The return value compares classes before and after the clamp. One times a UnitInterval value is
// already UnitInterval, so a clamp there answers false; an Unknown value narrows to UnitInterval
// and answers true.
bool ComputeMagnitudeClass(ValueNumberRecord& record, int channel) {
  const IRInst& inst = record.instruction();
  MagnitudeClass value = CombineSources(inst, kMagnitudeLattice, true, [&](int i) {
    if (i > FixedSourceCount(inst)) return M::Unknown;
    return SourceClass(record, kMagnitudeLattice, i, channel, false, MagnitudeClassOfConstant,
                       [](const RangeClasses& classes) { return classes.magnitude; });
  });
  // The shift is applied before the clamp. A UnitInterval value that is scaled up turns Unknown
  // and the clamp brings it back to UnitInterval, so the clamp counts as mattering.
  value = AfterShift(value, inst.resultShift);
  bool clampMatters = false;
  if (inst.clamp) {
    const MagnitudeClass clamped = kMagnitudeLattice.map(RangeMap::Clamp, value);
    clampMatters = clamped != value;
    value = clamped;
  }
  OwnEntry(record, channel).classes.magnitude = value;
  return clampMatters;
}

namespace {

// Shared by both classes, with `member` choosing the field to fill. A folded constant takes
// precedence over the channel's number. A channel with no number starts as Unknown and can still
// gain a range from the clamp.
template <class Class, int N, class OfConstant, class Member>
void SetResultClasses(ValueNumberRecord& record, const RangeLattice<Class, N>& lattice, OfConstant ofConstant,
                      Member member) {
  const IRInst& inst = record.instruction();
  for (int c : inst.writtenChannels()) {
    Class value{};
    const ValueNumber number = record.result.number[c];
    if (const ConstantValueEntry* folded = record.foldedConstant[c]) {
      value = ofConstant(folded->value, inst, 0, c);
    } else if (vn::IsValue(number)) {
      // The record's own entry is used only while it carries the result's number. When the result
      // has another number, the classes come from the entry that number belongs to.
      const ValueNumberEntry* entry = record.equivalentValue[c] && record.equivalentValue[c]->id == number
                                          ? record.equivalentValue[c]
                                          : record.entryOf(number);
      if (entry) value = entry->classes.*member;
    } else if (vn::IsConstant(number)) {
      if (const ConstantValueEntry* constant = record.constantOf(number))
        value = ofConstant(constant->value, inst, 0, c);
    }
    // A folded channel has the clamp applied already.
    if (inst.clamp && !vn::IsConstant(number)) value = lattice.map(RangeMap::Clamp, value);
    record.result.classes[c].*member = value;
  }
}

}  // namespace

void SetResultSignClasses(ValueNumberRecord& record) {
  SetResultClasses(record, kSignLattice, SignClassOfConstant, &RangeClasses::sign);
}

void SetResultMagnitudeClasses(ValueNumberRecord& record) {
  SetResultClasses(record, kMagnitudeLattice, MagnitudeClassOfConstant, &RangeClasses::magnitude);
}

void MarkRangeIntrinsics(ValueNumberRecord& record) {
  const IRInst& inst = record.instruction();
  const ChannelSet written = inst.writtenChannels();
  // FRACT_V yields the part in [0, 1) and a float SET yields 0 or 1, whatever their sources are.
  if (inst.is(Op::FRACT_V) || IsFloatSet(inst.op())) {
    for (int c : written) {
      if (record.foldedConstant[c]) continue;
      ValueNumberEntry& entry = OwnEntry(record, c);
      entry.classes.sign = S::NotNegative;
      // Scaling up breaks the interval but not the sign: 0.75 with a shift that doubles it is 1.5.
      if (inst.resultShift <= 0) entry.classes.magnitude = M::UnitInterval;
    }
    return;
  }
  if (!inst.is(Op::DOT3_V, Op::DOT4_V) || written.empty() || record.foldedConstant[written.first()]) return;
  const int terms = inst.is(Op::DOT4_V) ? 4 : 3;
  const IROperand &a = inst.source(1), &b = inst.source(2);
  // Equal modifiers on both sides cancel, as (-x) * (-x) is x * x. If only one side were negated,
  // each term would be a negated square.
  if (a.neg != b.neg || a.abs != b.abs) return;
  for (int c = 0; c < terms; ++c) {
    if (!SameValueNumber(record.operandValue(1, c), record.operandValue(2, c))) return;
  }
  // A sum of squares.
  ValueNumberEntry& entry = OwnEntry(record, written.first());
  entry.classes.sign = S::NotNegative;
  // A dot product has one value for its channels, so they share a single entry and a later write
  // through one of them shows in the others.
  record.equivalentValue.fill(&entry);
}

}  // namespace vek::sc
