/*
 * Rewrites one instruction into a cheaper one with the same result, or records which of its
 * channels hold known constants. `simplify` is the entry: it folds constants first, then picks a
 * hook and a rule list from a table indexed by opcode class. Most rule lists try the whole
 * instruction before single channels; a channel that qualifies alone is split off, or only noted
 * in `foldedConstant` where splitting is not allowed. A rewrite is followed by a reset of the
 * record, since what it holds describes the instruction as it was. Rules that could change a
 * signed zero, a NaN or an infinity check for strict floats first.
 */
#include <bit>
#include <cmath>
#include <optional>

#include "sc/ir/flow_graph.h"
#include "sc/ir/folding.h"
#include "sc/ir/op_classes.h"
#include "sc/opt/vn/division_rules.h"
#include "sc/opt/vn/sign_tables.h"
#include "sc/opt/vn/value_number_record.h"
#include "sc/opt/vn/value_numbering.h"
#include "sc/targets/target_compiler.h"

// The algebraic rules that value numbering applies to one instruction at a time. Each opcode class names its rules in
// `op_classes.def`: a hook that may settle the instruction first, and the rules of the opcode behind it.
namespace vek::sc {
namespace {

using Results = std::array<uint32_t, kChannels>;

/// How a rule leaves the round: on to the next rule, over, or over with another round to follow.
enum class Then { Next, End, Again };
using Rules = Then (*)(ValueNumberRecord&, Results&);

// Constants are compared as bit patterns, not as floats. This keeps +0 and -0 apart, which a float
// comparison would treat as equal, and lets the sign be tested or flipped with `kMinusZero` as a
// mask.
constexpr uint32_t kPlusZero = 0, kMinusZero = 0x80000000u;
constexpr uint32_t kOne = 0x3f800000u, kMinusOne = 0xbf800000u;

float AsFloat(uint32_t bits) { return std::bit_cast<float>(bits); }
uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }

bool Partial(const ValueNumberRecord& r) {
  return r.context().isOptionEnabled(Option::ScalarChannels) || r.context().isOptionEnabled(Option::PartialFolding);
}
bool Strict(const ValueNumberRecord& r) { return r.context().isStrictFloat(); }
/// Whether a rule may peel a channel off into an instruction of its own.
bool MaySplit(const ValueNumberRecord& r) {
  // A no here does not end a rule: most callers then record the channel's constant in
  // `foldedConstant` and leave the instruction as it is.
  const IRInst& inst = r.instruction();
  return Partial(r) && inst.hasUnpinnedRegDest() && !inst.has(InstFlag::FixedRegister);
}
/// What the destination holds in the channel before the instruction; none without a previous value.
ValueNumber PreviousIn(const ValueNumberRecord& r, int channel) {
  IRInst* prev = r.instruction().prevValue();
  return prev ? r.numbering().recordOf(*prev).result.number[channel] : vn::kNone;
}
// The per-channel loops ask this before every channel. The counter belongs to the numbering, not
// to the record, so the limit is shared by all instructions it handles.
bool BudgetLeft(const ValueNumberRecord& r) {
  return r.numbering().counters.valueRewrites < r.context().limits().valueRewrites;
}

std::optional<uint32_t> ConstantIn(const ValueNumberRecord& r, int i, int channel) {
  return r.constantValue(r.operandValue(i, channel));
}
bool IsConstantIn(const ValueNumberRecord& r, int i, int channel, uint32_t bits) {
  const auto value = ConstantIn(r, i, channel);
  return value && *value == bits;
}
// Accepts either sign of zero, unlike `IsConstantIn` with `kPlusZero`. Rules that depend on the
// sign must use the latter.
bool IsZeroIn(const ValueNumberRecord& r, int i, int channel) {
  const auto value = ConstantIn(r, i, channel);
  return value && (*value == kPlusZero || *value == kMinusZero);
}
// Stops at the first channel that fails, so whatever a test has gathered by then (an arm, a table
// of values) is partial and may be used only when the answer is true.
template <class Test>
bool InEveryWritten(const ValueNumberRecord& r, Test test) {
  const ChannelSet written = r.writtenChannels();
  // With no written channel the answer is false rather than vacuously true; otherwise every
  // whole-instruction rule would fire on an instruction that writes nothing.
  if (written.empty()) return false;
  for (int c : written) {
    if (!test(c)) return false;
  }
  return true;
}
// Channels may mix +0 and -0 and still count as zero.
bool IsZero(const ValueNumberRecord& r, int i) {
  return InEveryWritten(r, [&](int c) { return IsZeroIn(r, i, c); });
}
bool IsAll(const ValueNumberRecord& r, int i, uint32_t bits) {
  return InEveryWritten(r, [&](int c) { return IsConstantIn(r, i, c, bits); });
}

bool SameModifiers(const IRInst& inst, int a, int b) {
  return inst.source(a).neg == inst.source(b).neg && inst.source(a).abs == inst.source(b).abs;
}
/// Sources a and b read the same value with the same modifiers in the channel.
bool SameIn(const ValueNumberRecord& r, int channel, int a, int b) {
  return SameModifiers(r.instruction(), a, b) && r.readsSameValue(channel, a, b);
}
bool Same(const ValueNumberRecord& r, int a, int b) {
  return InEveryWritten(r, [&](int c) { return SameIn(r, c, a, b); });
}
/// x and -x: the same value, one of them negated.
bool NegatedPairIn(const ValueNumberRecord& r, int channel, int a, int b) {
  const IRInst& inst = r.instruction();
  // The `abs` flags must agree: |x| and -|x| are opposites, but |x| and -x are not when x is
  // negative.
  return inst.source(a).neg != inst.source(b).neg && inst.source(a).abs == inst.source(b).abs &&
         r.readsSameValue(channel, a, b);
}
bool NegatedPair(const ValueNumberRecord& r, int a, int b) {
  return InEveryWritten(r, [&](int c) { return NegatedPairIn(r, c, a, b); });
}

/// The constant entry that a channel folds to: source i's own constant there, or nothing.
ConstantValueEntry* ConstantEntryOf(const ValueNumberRecord& r, int i, int channel) {
  return r.constantOf(r.operandValue(i, channel));
}

void Reset(ValueNumberRecord& r) { r.reset(); }

/// The instruction becomes a copy of source i, which ends the round.
Then CopyOf(ValueNumberRecord& r, int i) {
  r.rewriteAsMove(i);
  r.reset();
  return Then::End;
}

/// Whether the target takes the result shift that a power-of-two scale adds to the instruction's own.
std::optional<int> AcceptedShiftFor(const ValueNumberRecord& r, uint32_t scaleBits) {
  // The sign is dropped here, so a caller that accepts the shift must look at the sign bit of the
  // scale itself and negate the value that remains.
  const float magnitude = std::fabs(AsFloat(scaleBits));
  const std::optional<int> shift = ScaleToShift(magnitude);
  if (!shift || std::isnan(magnitude)) return std::nullopt;
  // The returned shift is the total, not the increment. A scale of 4 on an instruction that
  // already shifts by 1 asks the target for 3, and callers store that number as it is.
  const int total = r.instruction().resultShift + *shift;
  if (!r.graph().target().acceptsResultShift(total, r.instruction())) return std::nullopt;
  return total;
}

void FlipNegate(IRInst& inst, int i) { inst.source(i).neg = !inst.source(i).neg; }

// Hooks. They answer as the driver reads them.

enum HookAnswer : int { kRebuilt = 0, kSettled = 1, kNothing = 2 };
using Hook = int (*)(ValueNumberRecord&, Results&);

// Multiplies. The product of the vector unit is +0 whenever a factor is zero, so where signed zeros are kept apart a
// rule that replaces it by the other factor would turn a -0 into itself; those rules wait for relaxed floats.

bool DropDoubleNegation(ValueNumberRecord& r) {
  IRInst& inst = r.instruction();
  // (-a) * (-b) equals a * b bit for bit, zeros included, because the sign of a product depends
  // only on whether the two signs differ. No strict check is needed, and callers go on with their
  // rules whether or not anything changed.
  if (!inst.source(1).neg || !inst.source(2).neg) return false;
  inst.source(1).neg = inst.source(2).neg = false;
  Reset(r);
  return true;
}

bool IsVectorProduct(const IRInst& inst) { return inst.is(Op::MUL_V, Op::MULADD_V); }
/// Replacing a product by one of its factors keeps every bit of it.
bool FactorIsExact(const ValueNumberRecord& r) { return !IsVectorProduct(r.instruction()) || !Strict(r); }

bool SimplifyMulByZero(ValueNumberRecord& r) {
  // Limited to the vector multiply. Under IEEE rules a zero factor does not settle the product: 0
  // times infinity is NaN, and 0 times a negative number is -0.
  if (!r.instruction().is(Op::MUL_V) || !(IsZero(r, 1) || IsZero(r, 2))) return false;
  r.rewriteAsConstant({kPlusZero, kPlusZero, kPlusZero, kPlusZero});
  Reset(r);
  return true;
}

bool SimplifyMulByOne(ValueNumberRecord& r) {
  if (!FactorIsExact(r)) return false;
  for (int i : {1, 2}) {
    // The factors are sources 1 and 2, so 3 - i names the one that is not i.
    const int other = 3 - i;
    // All written channels must agree on the sign. A mix such as (1, -1) matches neither test,
    // because a source has one negate flag for all its channels.
    const bool one = IsAll(r, i, kOne), minusOne = !one && IsAll(r, i, kMinusOne);
    if (!one && !minusOne) continue;
    r.rewriteAsMove(other);
    // After the rewrite the surviving factor is source 1 whatever its place was before, so the
    // minus sign goes there.
    if (minusOne) FlipNegate(r.instruction(), 1);
    Reset(r);
    return true;
  }
  return false;
}

bool SimplifyMulByPowerOfTwo(ValueNumberRecord& r) {
  if (!r.context().isOptionEnabled(Option::NormaliseAdds) || !FactorIsExact(r)) return false;
  for (int i : {1, 2}) {
    // One shift serves the whole instruction, so the constant has to be the same in the channels
    // read. For x * -4 the magnitude 4 becomes a shift of 2 and the sign bit becomes a negate on
    // x.
    const uint32_t c = r.uniformOperandConstant(i);
    if (c == vn::kNoResult) continue;
    const std::optional<int> shift = AcceptedShiftFor(r, c);
    if (!shift) continue;
    r.rewriteAsScaledMove(3 - i, *shift);
    if (c & kMinusZero) FlipNegate(r.instruction(), 1);
    Reset(r);
    return true;
  }
  return false;
}

/// Peels the channel off and lets `rewrite` rebuild the one-channel instruction.
template <class Rewrite>
void SplitAndRewrite(ValueNumberRecord& r, int channel, Rewrite rewrite) {
  // The split must come first: the rewrite then touches only the instruction for this one channel.
  // Callers leave their loop afterwards, as the channels they were walking no longer belong to one
  // instruction.
  r.splitChannel(channel);
  rewrite();
  Reset(r);
}

// A constant is recorded as the source's own entry, with nowhere to put a modifier, so the channel
// rules ask this before they store one.
bool RecordsAsIs(const ValueNumberRecord& r, int i) { return r.sourceIsPlain(i); }

// Repeats the multiply rules channel by channel, for operands such as (0, 1, x, 4) where no rule
// fits the whole. Channels with an entry in `results` are already folded and are passed over.
Then MulChannels(ValueNumberRecord& r, Results& results) {
  IRInst& inst = r.instruction();
  const bool vector = inst.is(Op::MUL_V);
  for (int c = 0; c < kChannels && BudgetLeft(r); ++c) {
    if (!inst.writesChannel(c) || results[c] != vn::kNoResult) continue;
    if (vector && (IsZeroIn(r, 1, c) || IsZeroIn(r, 2, c))) {
      if (!MaySplit(r)) {
        // Whatever the sign of the zero factor, the vector unit's product is +0.
        r.foldedConstant[c] = r.context().constantValueNumber(kPlusZero);
        continue;
      }
      SplitAndRewrite(r, c, [&] { r.rewriteAsConstant({kPlusZero, kPlusZero, kPlusZero, kPlusZero}); });
      return Then::End;
    }
    if (!FactorIsExact(r)) continue;
    for (int i : {1, 2}) {
      if (!IsConstantIn(r, i, c, kOne)) continue;
      if (!MaySplit(r)) {
        // Without a split the channel gains only if the other factor is itself a constant; for any
        // other value there is no entry to record.
        if (RecordsAsIs(r, 3 - i)) r.foldedConstant[c] = ConstantEntryOf(r, 3 - i, c);
        break;
      }
      SplitAndRewrite(r, c, [&] { r.rewriteAsMove(3 - i); });
      return Then::End;
    }
    // A scaled move needs a result shift of its own, which the other channels must not share. It
    // is therefore possible only where the channel can be split off.
    if (!MaySplit(r) || !r.context().isOptionEnabled(Option::NormaliseAdds)) continue;
    for (int i : {1, 2}) {
      const auto value = ConstantIn(r, i, c);
      const std::optional<int> shift = value ? AcceptedShiftFor(r, *value) : std::nullopt;
      if (!shift) continue;
      // The split into a scaled move is the one in this loop that counts against the budget.
      ++r.numbering().counters.valueRewrites;
      SplitAndRewrite(r, c, [&] {
        r.rewriteAsScaledMove(3 - i, *shift);
        if (*value & kMinusZero) FlipNegate(r.instruction(), 1);
      });
      return Then::End;
    }
  }
  return Then::Next;
}

Then MulRules(ValueNumberRecord& r, Results& results) {
  if (!r.instruction().is(Op::MUL_V, Op::MUL_IEEE) || r.sourceCount() < 2) return Then::Next;
  // Done first so that the rules below see the factors without a pair of cancelling signs.
  DropDoubleNegation(r);
  if (SimplifyMulByZero(r) || SimplifyMulByOne(r) || SimplifyMulByPowerOfTwo(r)) return Then::End;
  return MulChannels(r, results);
}

/// The destination already holds source i's value in every written channel.
bool AlreadyHeld(const ValueNumberRecord& r, int i) {
  // True means that a copy of source i would change nothing, so the callers can drop the
  // instruction instead of turning it into a move.
  return InEveryWritten(r, [&](int c) { return SameValueNumber(PreviousIn(r, c), r.operandValue(i, c)); });
}

// Computes a * b when both factors are constants and turns the instruction into product + addend,
// but only if the target finds a literal holding the product. For 2 * 3 + c it looks for 6, then
// for -6 to be read negated; with neither, the instruction stays a multiply-add.
bool FoldMulAddConstantFactors(ValueNumberRecord& r) {
  IRInst& inst = r.instruction();
  LiteralVector wanted{};
  for (int c : r.writtenChannels()) {
    const auto a = ConstantIn(r, 1, c), b = ConstantIn(r, 2, c);
    if (!a || !b) return false;
    // The vector unit gives +0 for any zero factor, even against an infinity, where the plain
    // float product would be NaN. The zero case is therefore settled before multiplying.
    const float product =
        inst.is(Op::MULADD_V) && (AsFloat(*a) == 0 || AsFloat(*b) == 0) ? 0.0f : AsFloat(*a) * AsFloat(*b);
    wanted[c] = Literal::ofFloat(product);
  }
  if (r.writtenChannels().empty()) return false;
  for (const bool negate : {false, true}) {
    LiteralVector values = wanted;
    if (negate) {
      for (int c : r.writtenChannels()) values[c].bits ^= kMinusZero;
    }
    // Set afresh for each attempt, because the search receives the swizzle along with the values
    // and a failed first try must not affect the second.
    Swizzle swizzle = Swizzle::inPlace(r.writtenChannels());
    if (IRInst* literal = r.graph().target().findLiteral(r.graph(), values, swizzle)) {
      r.rewriteAsAddOfLiteral(literal, swizzle, negate);
      Reset(r);
      return true;
    }
  }
  return false;
}

Then MulAddChannels(ValueNumberRecord& r, Results& results) {
  IRInst& inst = r.instruction();
  const bool vector = inst.is(Op::MULADD_V);
  for (int c = 0; c < kChannels && BudgetLeft(r); ++c) {
    if (!inst.writesChannel(c) || results[c] != vn::kNoResult) continue;
    // A zero factor leaves just the addend. This waits for relaxed floats because +0 + (-0) is +0,
    // so with a -0 addend the copy would differ from the sum.
    if (!inst.is(Op::MULADD_IEEE) && FactorIsExact(r) && (IsZeroIn(r, 1, c) || IsZeroIn(r, 2, c))) {
      if (!MaySplit(r)) {
        if (RecordsAsIs(r, 3)) r.foldedConstant[c] = ConstantEntryOf(r, 3, c);
        continue;
      }
      if (!SameValueNumber(PreviousIn(r, c), r.operandValue(3, c))) {
        SplitAndRewrite(r, c, [&] { r.rewriteAsMove(3); });
        return Then::End;
      }
      // The destination already holds the addend there: the channel keeps its previous value.
      inst.dest.mask.set(c, ChannelWrite::Skip);
      if (!inst.hasPrevValue()) inst.setPrevValue(&inst);
      Reset(r);
      continue;
    }
    if (!MaySplit(r)) continue;
    if (FactorIsExact(r)) {
      for (int i : {1, 2}) {
        const bool one = IsConstantIn(r, i, c, kOne), minusOne = IsConstantIn(r, i, c, kMinusOne);
        if (!one && !minusOne) continue;
        SplitAndRewrite(r, c, [&] {
          // With a factor of 1 the channel is other + addend, and with -1 it is -other + addend.
          // The other factor becomes source 1 of the sum, which is why the negate is flipped
          // there.
          r.rewriteAsBinary(Op::ADD_V, 3 - i, 3);
          if (minusOne) FlipNegate(r.instruction(), 1);
        });
        return Then::End;
      }
    }
    // The bit test separates the zeros: a -0 addend can always go, a +0 addend only under relaxed
    // floats.
    if (IsConstantIn(r, 3, c, kMinusZero) || (IsConstantIn(r, 3, c, kPlusZero) && !Strict(r))) {
      SplitAndRewrite(r, c, [&] { r.rewriteAsBinary(vector ? Op::MUL_V : Op::MUL_IEEE, 1, 2); });
      return Then::End;
    }
  }
  return Then::Next;
}

Then MulAddRules(ValueNumberRecord& r, Results& results) {
  IRInst& inst = r.instruction();
  if (!inst.is(Op::MULADD_V, Op::MULADD_IEEE) || r.sourceCount() < 3) return Then::Next;
  const bool vector = inst.is(Op::MULADD_V);
  DropDoubleNegation(r);
  // This has to precede the constant-factor and channel rules: one zero factor settles the product
  // even if the other factor is unknown.
  if (vector && FactorIsExact(r) && (IsZero(r, 1) || IsZero(r, 2))) {
    AlreadyHeld(r, 3) ? r.makeNoOp() : r.rewriteAsMove(3);
    Reset(r);
    return Then::End;
  }
  if (FactorIsExact(r)) {
    for (int i : {1, 2}) {
      const bool one = IsAll(r, i, kOne), minusOne = !one && IsAll(r, i, kMinusOne);
      if (!one && !minusOne) continue;
      r.rewriteAsBinary(Op::ADD_V, 3 - i, 3);
      if (minusOne) FlipNegate(inst, 1);
      Reset(r);
      // The instruction is now a sum, whose rules sit in another row of the class table. Another
      // round lets them see it, for instance when the addend is zero as well.
      return Then::Again;
    }
  }
  // p + (-0) is p; p + (+0) turns a product of -0 into +0.
  if (IsAll(r, 3, kMinusZero) || (IsZero(r, 3) && !Strict(r))) {
    r.rewriteAsBinary(vector ? Op::MUL_V : Op::MUL_IEEE, 1, 2);
    Reset(r);
    return Then::Again;
  }
  if (FoldMulAddConstantFactors(r)) return Then::Again;
  return MulAddChannels(r, results);
}

// Dot products.

bool MoveDotScaleToShift(ValueNumberRecord& r) {
  // Takes a common factor out of the dot product: dot(v, (2, 2, 2)) becomes dot(v, (1, 1, 1)) with
  // the result shift raised by 1.
  for (int i : {1, 2}) {
    const uint32_t c = r.reductionOperandConstant(i);
    // A magnitude of 1 has to be skipped. It is what this rule leaves behind, and since `DotRules`
    // asks for another round afterwards, accepting it would repeat the rewrite without end.
    if (c == vn::kNoResult || (c & ~kMinusZero) == kOne) continue;
    const std::optional<int> shift = AcceptedShiftFor(r, c);
    if (!shift) continue;
    IRInst& inst = r.instruction();
    BindSourceToLiteral(inst, i, Splat(Literal::ofFloat(1.0f)));
    // The new 1.0 must be read as written, so modifiers meant for the old constant go. The
    // constant's sign is carried over to the other source below.
    inst.source(i).neg = inst.source(i).abs = false;
    inst.resultShift = static_cast<int8_t>(*shift);
    if (c & kMinusZero) FlipNegate(inst, 3 - i);
    Reset(r);
    return true;
  }
  return false;
}

/// The channel k of a unit vector that source i holds in the first `count` channels; -1 when none. Only +0 counts as
/// zero, and the one may be a scale whose shift the target takes.
int UnitChannel(const ValueNumberRecord& r, int i, int count, bool scaled, int& shift) {
  int unit = -1;
  for (int c = 0; c < count; ++c) {
    const auto value = ConstantIn(r, i, c);
    if (!value) return -1;
    if (*value == kPlusZero) continue;
    // A second channel that is not +0 rules out a unit vector. A -0 ends up here or fails the sign
    // test below, so it is never mistaken for a zero or for the one.
    if (unit >= 0) return -1;
    unit = c;
  }
  if (unit < 0) return -1;
  const uint32_t value = *ConstantIn(r, i, unit);
  shift = r.instruction().resultShift;
  if (value == kOne) return unit;
  // A scale is taken only if positive, since the result carries a shift but no sign. (0, 2, 0)
  // gives channel 1 and the instruction's shift plus 1.
  if (!scaled || (value & kMinusZero)) return -1;
  const std::optional<int> total = AcceptedShiftFor(r, value);
  if (!total) return -1;
  shift = *total;
  return unit;
}

bool SimplifyDotByUnitVector(ValueNumberRecord& r, int count) {
  // The other products are +0, and adding +0 to a selected component of -0 gives +0. A plain copy
  // would keep the -0, so this waits for relaxed floats.
  if (Strict(r)) return false;
  for (int i : {2, 1}) {
    int shift = 0;
    // Only the three-channel form accepts a scaled unit vector. dot3(v, (0, 2, 0)) becomes a move
    // of v's channel 1, shifted by one, into every written channel.
    const int k = UnitChannel(r, i, count, count == 3, shift);
    if (k < 0) continue;
    r.rewriteAsBroadcastMove(3 - i, k, shift);
    Reset(r);
    return true;
  }
  return false;
}

/// Each product of the dot reads one value twice with the same modifiers, so it is never -0 and their sum is not
/// either: adding a product of +0 then changes no bit, even where floats must stay exact.
bool SumOfSquares(const ValueNumberRecord& r, int count) {
  for (int c = 0; c < count; ++c) {
    if (!SameIn(r, c, 1, 2)) return false;
  }
  return true;
}

Then DotRules(ValueNumberRecord& r, int count) {
  if (r.sourceCount() < 2) return Then::Next;
  DropDoubleNegation(r);
  if (SimplifyDotByUnitVector(r, count)) return Then::End;
  if (MoveDotScaleToShift(r)) return Then::Again;
  // A w of +0 adds nothing, so three channels are enough. The extra round matters: dot4(v, (0, 2,
  // 0, 0)) matches no rule above, but as a three-channel dot it is a scaled unit vector and ends
  // as a move.
  if (count == 4 && (!Strict(r) || SumOfSquares(r, count))) {
    for (int i : {1, 2}) {
      if (!IsConstantIn(r, i, kW, kPlusZero)) continue;
      r.instruction().changeOpcode(Op::DOT3_V);
      Reset(r);
      return Then::Again;
    }
  }
  return Then::Next;
}

Then Dot3Rules(ValueNumberRecord& r, Results&) { return r.instruction().is(Op::DOT3_V) ? DotRules(r, 3) : Then::Next; }
Then Dot4Rules(ValueNumberRecord& r, Results&) { return r.instruction().is(Op::DOT4_V) ? DotRules(r, 4) : Then::Next; }

// Minimum, maximum and selects.

void CountClassRewrite(ValueNumberRecord& r, bool fromEntry) {
  // Counts only decisions that rested on the sign class of a computed value; those made from
  // constants alone leave the counter as it is.
  if (fromEntry) ++r.numbering().counters.modifierRewrites;
}

Then MinMaxChannels(ValueNumberRecord& r, Results& results, bool max) {
  IRInst& inst = r.instruction();
  for (int c = 0; c < kChannels && BudgetLeft(r); ++c) {
    if (!inst.writesChannel(c) || results[c] != vn::kNoResult) continue;
    if (SameIn(r, c, 1, 2)) {
      if (!MaySplit(r)) {
        if (RecordsAsIs(r, 1)) r.foldedConstant[c] = ConstantEntryOf(r, 1, c);
        continue;
      }
      SplitAndRewrite(r, c, [&] { r.rewriteAsMove(1); });
      return Then::End;
    }
    // A recorded constant is the bare source value. With a modifier on the result the channel
    // would hold something else, so such instructions are passed over.
    if (!NegatedPairIn(r, c, 1, 2) || inst.hasResultModifier()) continue;
    const auto value = ConstantIn(r, 1, c);
    if (!value) continue;
    // For x = 2.0 the maximum takes source 1 and the minimum source 2; for x = -2.0 it is the
    // other way round. The bits read as a signed integer are below 1 for every value with the sign
    // bit set and for +0, so the minimum of x = +0 takes source 1.
    const int selected = max ? ((*value & kMinusZero) ? 2 : 1) : (static_cast<int32_t>(*value) < 1 ? 1 : 2);
    r.foldedConstant[c] = ConstantEntryOf(r, selected, c);
  }
  return Then::Next;
}

Then MinMaxRules(ValueNumberRecord& r, Results& results, bool max) {
  if (r.sourceCount() < 2) return Then::Next;
  IRInst& inst = r.instruction();
  // By the sign classes of the two sources.
  {
    int selected = 0;
    bool fromEntry = false, decided = true;
    for (int c : r.writtenChannels()) {
      const auto a = SourceSignClass(r, 1, c, fromEntry), b = SourceSignClass(r, 2, c, fromEntry);
      if (!a || !b) {
        decided = false;
        break;
      }
      // Two zeros fit either choice, so the channel does not commit the others. If all channels
      // are like this, `selected` stays 0 and source 1 is copied.
      if (*a == SignClass::Zero && *b == SignClass::Zero) continue;
      const int entry = SelectionOf(max, *a, *b);
      // A single move can copy only one source, so the channels must agree. If x selects source 1
      // and y source 2, the decision is left to the rules below.
      if (entry == 0 || (selected && entry != selected)) {
        decided = false;
        break;
      }
      selected = entry;
    }
    if (decided && !r.writtenChannels().empty()) {
      CountClassRewrite(r, fromEntry);
      return CopyOf(r, selected ? selected : 1);
    }
  }
  if (Same(r, 1, 2)) return CopyOf(r, 1);
  if (NegatedPair(r, 1, 2)) {
    // max(x, -x) is |x| and min(x, -x) is -|x|.
    const uint32_t first = ConstantIn(r, 1, r.writtenChannels().first()).value_or(vn::kNoResult);
    // When x is constant with one sign in all written channels, |x| can be had by setting the
    // negate flag alone. This is tried first because it also works on targets without an
    // absolute-value modifier.
    const bool constant = !inst.source(1).abs && InEveryWritten(r, [&](int c) {
      const auto value = ConstantIn(r, 1, c);
      return value && first != vn::kNoResult && ((*value ^ first) & kMinusZero) == 0;
    });
    if (constant) {
      // The sign of the register's value before source 1's own modifiers.
      const bool registerNegative = ((first & kMinusZero) != 0) != inst.source(1).neg;
      r.rewriteAsMove(1);
      inst.source(1).abs = false;
      inst.source(1).neg = max ? registerNegative : !registerNegative;
    } else if (r.graph().target().traits().hasAbsModifier) {
      r.rewriteAsMove(1);
      inst.source(1).abs = true;
      // The modifiers replace the old ones rather than adding to them: |x| and |-x| are equal, so
      // source 1's former negate does not matter.
      inst.source(1).neg = !max;
    } else {
      return MinMaxChannels(r, results, max);
    }
    Reset(r);
    return Then::End;
  }
  return MinMaxChannels(r, results, max);
}

Then MaxRules(ValueNumberRecord& r, Results& results) {
  return r.instruction().is(Op::MAX_V) ? MinMaxRules(r, results, true) : Then::Next;
}
Then MinRules(ValueNumberRecord& r, Results& results) {
  return r.instruction().is(Op::MIN_V) ? MinMaxRules(r, results, false) : Then::Next;
}

/// The arm that a select takes in the channel by the sign of its condition: 2 or 3, 0 when undecided.
int SelectedArm(ValueNumberRecord& r, int channel, bool& fromEntry) {
  const auto condition = SourceSignClass(r, 1, channel, fromEntry);
  if (!condition) return 0;
  // The three select opcodes differ only in the compare kind they apply to source 1 against zero.
  // Source 2 is taken when it holds, source 3 when it fails.
  switch (CompareOutcome(*condition, CompareKindOf(r.instruction()), SignClass::Zero)) {
    case Outcome::Holds: return 2;
    case Outcome::Fails: return 3;
    case Outcome::Undecided: break;
  }
  return 0;
}

Then SelectRules(ValueNumberRecord& r, Results& results) {
  IRInst& inst = r.instruction();
  if (!inst.is(Op::CNDE_V, Op::CNDGE_V, Op::CNDGT_V) || r.sourceCount() < 3) return Then::Next;
  bool fromEntry = false;
  int arm = 0;
  // All written channels have to take the same arm; `arm` keeps the first choice, and a later
  // channel that differs stops the walk.
  const bool decided = InEveryWritten(r, [&](int c) {
    const int selected = SelectedArm(r, c, fromEntry);
    if (!selected || (arm && selected != arm)) return false;
    arm = selected;
    return true;
  });
  if (decided) {
    CountClassRewrite(r, fromEntry);
    return CopyOf(r, arm);
  }
  if (Same(r, 2, 3)) return CopyOf(r, 2);
  // x > 0 ? x : -x is |x|, and -x > 0 ? x : -x is -|x|.
  const IROperand &a = inst.source(1), &b = inst.source(2), &c = inst.source(3);
  // `CNDE_V` is left out because a test for equality says nothing about the sign. All three
  // sources must read one value, with a negate on source 3 and not on source 2.
  if (!inst.is(Op::CNDE_V) && r.graph().target().traits().hasAbsModifier && !a.abs && !b.abs && !c.abs && !b.neg &&
      c.neg && InEveryWritten(r, [&](int ch) { return r.readsSameValue(ch, 1, 2) && r.readsSameValue(ch, 2, 3); })) {
    // `a` refers to source 1, which the move replaces, so its flag has to be saved beforehand. For
    // x = -3 with a negated condition, 3 > 0 takes x itself, that is -|x|.
    const bool negative = a.neg;
    r.rewriteAsMove(2);
    inst.source(1).abs = true;
    inst.source(1).neg = negative;
    Reset(r);
    return Then::End;
  }
  for (int ch = 0; ch < kChannels && BudgetLeft(r); ++ch) {
    if (!inst.writesChannel(ch) || results[ch] != vn::kNoResult) continue;
    if (const int selected = SelectedArm(r, ch, fromEntry)) {
      if (!MaySplit(r)) {
        if (RecordsAsIs(r, selected)) r.foldedConstant[ch] = ConstantEntryOf(r, selected, ch);
        continue;
      }
      SplitAndRewrite(r, ch, [&] { r.rewriteAsMove(selected); });
      return Then::End;
    }
    // Equal arms make the condition irrelevant. Nothing is split here: the channel gains only when
    // the common value is a constant.
    if (SameIn(r, ch, 2, 3) && RecordsAsIs(r, 3)) r.foldedConstant[ch] = ConstantEntryOf(r, 3, ch);
  }
  return Then::Next;
}

// Compares that branches and selects read: 0.0 where the compare holds, 1.0 where it fails.

void RewriteCompareAsKnown(ValueNumberRecord& r, const Results& values) {
  // Keeps the instruction a compare but makes its answer fixed: source 1 becomes 0.0 or 1.0 per
  // channel and is tested for equality with zero. 0.0 == 0.0 holds and 1.0 == 0.0 fails, so
  // readers get the same 0.0 or 1.0 as before.
  IRInst& inst = r.instruction();
  LiteralVector literal{};
  for (int c = 0; c < kChannels; ++c) literal[c] = Literal{LiteralType::Float, values[c]};
  BindSourceToLiteral(inst, 1, literal);
  // The two-source form needs the zero spelled out. Its modifiers can stay, since a negated 0.0
  // still equals 0.0.
  if (inst.is(Op::IR_CMP2)) BindSourceToLiteral(inst, 2, Splat(Literal::ofFloat(0.0f)));
  inst.source(1).neg = inst.source(1).abs = false;
  inst.compareKind = CompareKind::Equal;
}

bool IsFloatKind(CompareKind kind) { return kind != CompareKind::IntEqual && kind != CompareKind::IntNotEqual; }

/// Settles the compare in every written channel, or nothing.
bool FoldCompare(ValueNumberRecord& r, bool againstZero) {
  IRInst& inst = r.instruction();
  const CompareKind kind = inst.compareKind;
  Results values;
  // Channels that are not written keep 1.0; the literal needs a value in all of them.
  values.fill(Bits(1.0f));
  bool fromEntry = false;
  const bool decided = InEveryWritten(r, [&](int c) {
    const auto a = ConstantIn(r, 1, c);
    const auto b = againstZero ? std::optional<uint32_t>(kPlusZero) : ConstantIn(r, 2, c);
    Outcome outcome = Outcome::Undecided;
    // Two constants are compared by number, which decides more than their classes can: 3.0 and 2.0
    // are both positive, yet their order is known. A NaN leaves a float compare as it is.
    if (!againstZero && a && b) {
      const bool known = IsFloatKind(kind) ? !std::isnan(AsFloat(*a)) && !std::isnan(AsFloat(*b)) : true;
      if (!known) return false;
      outcome = IsFloatKind(kind) ? (EvaluateCompare(inst, AsFloat(*a), AsFloat(*b)) ? Outcome::Holds : Outcome::Fails)
                                  : ((*a == *b) == (kind == CompareKind::IntEqual) ? Outcome::Holds : Outcome::Fails);
    } else {
      const auto classA = SourceSignClass(r, 1, c, fromEntry);
      const auto classB = againstZero ? std::optional(SignClass::Zero) : SourceSignClass(r, 2, c, fromEntry);
      // One undecided channel gives up the whole compare, because the rewrite replaces the source
      // and the compare kind for all channels at once.
      if (!classA || !classB || *classA == SignClass::Unknown || *classB == SignClass::Unknown) return false;
      outcome = CompareOutcome(*classA, kind, *classB);
    }
    if (outcome == Outcome::Undecided) return false;
    values[c] = outcome == Outcome::Holds ? Bits(0.0f) : Bits(1.0f);
    return true;
  });
  if (!decided) return false;
  CountClassRewrite(r, fromEntry);
  // A settled compare of an if header leaves the if to the renaming walk, which folds it under its option.
  RewriteCompareAsKnown(r, values);
  Reset(r);
  return true;
}

bool FoldCompareOfSame(ValueNumberRecord& r) {
  IRInst& inst = r.instruction();
  const CompareKind kind = inst.compareKind;
  // x against itself: a NaN is not equal to itself.
  if (IsFloatKind(kind) && Strict(r)) return false;
  if (!Same(r, 1, 2)) return false;
  // Any value compared with itself comes out as zero against zero does, so that table entry
  // answers for all x. NaN is the exception, kept out for float kinds by the strict check above.
  const Outcome outcome = CompareOutcome(SignClass::Zero, kind, SignClass::Zero);
  if (outcome == Outcome::Undecided) return false;
  Results values;
  values.fill(outcome == Outcome::Holds ? Bits(0.0f) : Bits(1.0f));
  RewriteCompareAsKnown(r, values);
  Reset(r);
  return true;
}

// Changes the kind of a compare against +0 when the target lacks it for operands of this sign
// class. The outcome is not settled, so the caller goes on to the next step even after a change.
void CanonicalizeCompareWithZero(ValueNumberRecord& r) {
  IRInst& inst = r.instruction();
  if (r.uniformOperandConstant(2) != kPlusZero) return;
  bool fromEntry = false;
  std::optional<SignClass> common;
  for (int c : r.writtenChannels()) {
    const auto sign = SourceSignClass(r, 1, c, fromEntry);
    // The target is asked about one class for the whole instruction, so every written channel must
    // share it. Zero and Unknown are turned away.
    if (!sign || *sign == SignClass::Zero || *sign == SignClass::Unknown || (common && *common != *sign)) return;
    common = sign;
  }
  if (!common) return;
  const TargetCompiler& target = r.graph().target();
  if (target.supportsCompareKind(inst.compareKind, *common)) return;
  const CompareKind remapped = target.remapCompareKind(inst.compareKind, *common);
  if (remapped == inst.compareKind) return;
  SetCompareKind(inst, remapped);
  Reset(r);
}

Then CompareRules(ValueNumberRecord& r, Results&) {
  IRInst& inst = r.instruction();
  if (inst.is(Op::IR_CMP2) && r.sourceCount() >= 2) {
    if (FoldCompare(r, false) || FoldCompareOfSame(r)) return Then::End;
    // Only reached when neither fold applied, so a compare that can be settled is never remapped
    // first.
    CanonicalizeCompareWithZero(r);
  } else if (inst.is(Op::IR_CMP1D) && r.sourceCount() >= 1) {
    if (FoldCompare(r, true)) return Then::End;
  }
  return Then::Next;
}

// SETs: the opcode's own true value where the compare holds, 0 where it fails.

uint32_t BooleanOf(const IRInst& inst, bool holds) {
  if (!holds) return 0;
  // The true value depends on the opcode class: either all bits set or the bits of 1.0. False is 0
  // in both cases.
  return ClassRow(ClassOf(inst.op())).compareResult == CompareResult::AllBits ? ~0u : kOne;
}

bool ComparesUnsigned(const IRInst& inst) { return inst.is(Op::SETGTui, Op::SETGEui); }

std::optional<uint32_t> EvaluateSet(const ValueNumberRecord& r, uint32_t a, uint32_t b) {
  const std::array<uint32_t, 3> sources = {a, b, 0};
  return EvaluateOpcode(r.instruction().op(), sources, r.graph().target());
}

int SetHook(ValueNumberRecord& r, Results& results) {
  IRInst& inst = r.instruction();
  const bool integer = inst.desc().has(OpFlag::Integer);
  // Float compares wait for relaxed floats as a whole, since a NaN would break the rule for equal
  // sources; integer compares have no such value.
  if ((!integer && Strict(r)) || r.sourceCount() != 2 || !inst.is(Category::Binary)) return kNothing;
  const CompareKind kind = CompareKindOf(inst);
  if (kind == CompareKind::None) return kNothing;
  // By the sign classes; unsigned compares read negative numbers as large ones, which the classes do not describe.
  if (!ComparesUnsigned(inst)) {
    Results values{};
    bool fromEntry = false;
    const bool decided = InEveryWritten(r, [&](int c) {
      const auto a = SourceSignClass(r, 1, c, fromEntry), b = SourceSignClass(r, 2, c, fromEntry);
      if (!a || !b || *a == SignClass::Unknown || *b == SignClass::Unknown) return false;
      const Outcome outcome = CompareOutcome(*a, kind, *b);
      if (outcome == Outcome::Undecided) return false;
      values[c] = BooleanOf(inst, outcome == Outcome::Holds);
      return true;
    });
    // Only a full set of decided channels is replaced at once. If the constant cannot be
    // materialized, the rules below still get their turn.
    if (decided && r.materializeConstant(values)) {
      Reset(r);
      CountClassRewrite(r, fromEntry);
      return kRebuilt;
    }
  }
  if (Same(r, 1, 2)) {
    // The opcode is evaluated on two zeros in place of x and x: an equality gives its true value,
    // a strict greater-than gives 0.
    if (const auto value = EvaluateSet(r, 0, 0)) {
      r.rewriteAsConstant({*value, *value, *value, *value});
      Reset(r);
      return kRebuilt;
    }
  }
  // From here on channels are settled one by one by recording constants, and the instruction
  // itself stays unchanged.
  int answer = kNothing;
  for (int c = 0; c < kChannels && BudgetLeft(r); ++c) {
    if (!inst.writesChannel(c) || results[c] != vn::kNoResult) continue;
    const auto a = ConstantIn(r, 1, c), b = ConstantIn(r, 2, c);
    std::optional<uint32_t> value;
    if (a && b) {
      value = EvaluateSet(r, *a, *b);
    } else if (SameIn(r, c, 1, 2)) {
      value = EvaluateSet(r, 0, 0);
    }
    if (!value) continue;
    r.foldedConstant[c] = r.context().constantValueNumber(*value);
    answer = kSettled;
  }
  return answer;
}

// Sums.

bool IsAddZeroIn(const ValueNumberRecord& r, int i, int channel) {
  // For integers only the all-zero pattern is neutral: 0x80000000 is -0 as a float but a large
  // number as an integer.
  if (r.instruction().is(Op::ADDi, Op::ORi)) return IsConstantIn(r, i, channel, 0);
  // x + (-0) is x; x + (+0) turns -0 into +0, which counts only where signed zeros are not kept apart.
  return IsConstantIn(r, i, channel, kMinusZero) || (IsConstantIn(r, i, channel, kPlusZero) && !Strict(r));
}

bool SimplifyAddZero(ValueNumberRecord& r) {
  for (int i : {1, 2}) {
    // The zeros may differ in sign from channel to channel, as each one is judged alone.
    if (!InEveryWritten(r, [&](int c) { return IsAddZeroIn(r, i, c); })) continue;
    const int other = 3 - i;
    AlreadyHeld(r, other) ? r.makeNoOp() : r.rewriteAsMove(other);
    Reset(r);
    return true;
  }
  return false;
}

bool SimplifyAddOfSame(ValueNumberRecord& r) {
  if (!Same(r, 1, 2)) return false;
  // x + x is 2x, which is one step more of result shift. An instruction that shifts by 1 already
  // would need 2, and the target may refuse that.
  const int shift = r.instruction().resultShift + 1;
  if (!r.graph().target().acceptsResultShift(shift, r.instruction())) return false;
  r.rewriteAsScaledMove(2, shift);
  Reset(r);
  return true;
}

// Shared by float and integer sums. With `floats` false only the neutral zero applies, because
// cancelling opposites and doubling by a result shift are float rules here.
int AddChannels(ValueNumberRecord& r, Results& results, bool floats) {
  IRInst& inst = r.instruction();
  const bool doubling = floats && r.context().isOptionEnabled(Option::NormaliseAdds);
  int answer = kNothing;
  for (int c = 0; c < kChannels && BudgetLeft(r); ++c) {
    if (!inst.writesChannel(c) || results[c] != vn::kNoResult) continue;
    // x + (-x) is 0 for finite x only: where infinities must give NaN it waits for relaxed floats.
    if (floats && !Strict(r) && NegatedPairIn(r, c, 1, 2)) {
      if (!MaySplit(r)) {
        r.foldedConstant[c] = r.context().constantValueNumber(kPlusZero);
        answer = kSettled;
        continue;
      }
      SplitAndRewrite(r, c, [&] { r.rewriteAsConstant({kPlusZero, kPlusZero, kPlusZero, kPlusZero}); });
      return kSettled;
    }
    bool applied = false;
    for (int i : {1, 2}) {
      if (!IsAddZeroIn(r, i, c)) continue;
      // Remembers that the channel was dealt with, also when nothing could be split, so that the
      // doubling rule below does not take it up again.
      applied = true;
      if (!MaySplit(r)) {
        if (RecordsAsIs(r, 3 - i)) r.foldedConstant[c] = ConstantEntryOf(r, 3 - i, c);
        answer = kSettled;
        break;
      }
      SplitAndRewrite(r, c, [&] { r.rewriteAsMove(3 - i); });
      return kSettled;
    }
    if (applied || !doubling || !MaySplit(r) || !SameIn(r, c, 1, 2)) continue;
    const int shift = inst.resultShift + 1;
    if (!r.graph().target().acceptsResultShift(shift, inst)) continue;
    SplitAndRewrite(r, c, [&] { r.rewriteAsScaledMove(2, shift); });
    return kSettled;
  }
  return answer;
}

int AddHook(ValueNumberRecord& r, Results& results) {
  if (r.sourceCount() < 2) return kNothing;
  // Opposites come first, as the whole sum then becomes a constant and no operand is needed.
  if (!Strict(r)) {
    if (NegatedPair(r, 1, 2)) {
      r.rewriteAsConstant({kPlusZero, kPlusZero, kPlusZero, kPlusZero});
      Reset(r);
      return kRebuilt;
    }
  }
  if (SimplifyAddZero(r)) return kRebuilt;
  if (r.context().isOptionEnabled(Option::NormaliseAdds) && SimplifyAddOfSame(r)) return kRebuilt;
  return AddChannels(r, results, true);
}

int IntAddHook(ValueNumberRecord& r, Results& results) {
  if (r.sourceCount() < 2) return kNothing;
  if (SimplifyAddZero(r)) return kRebuilt;
  return AddChannels(r, results, false);
}

int OrHook(ValueNumberRecord& r, Results&) {
  // x | 0 is x, so the neutral-zero rule for sums serves here too. The opcode is checked because
  // the row belongs to a class, not to one opcode.
  return r.sourceCount() >= 2 && r.instruction().is(Op::ORi) && SimplifyAddZero(r) ? kRebuilt : kNothing;
}

// Either pointer may be null. A class with both null goes through constant folding only.
struct ValueRules {
  Hook hook = nullptr;
  Rules rules = nullptr;
};

constexpr ValueRules kNoneValueRules{}, kAddValueRules{AddHook}, kIntAddValueRules{IntAddHook}, kOrValueRules{OrHook},
    kIntSubValueRules{}, kSetValueRules{SetHook}, kUdivValueRules{SimplifyUnsignedDivision},
    kUmodValueRules{SimplifyUnsignedRemainder}, kMulValueRules{nullptr, MulRules},
    kMulAddValueRules{nullptr, MulAddRules}, kDot3ValueRules{nullptr, Dot3Rules}, kDot4ValueRules{nullptr, Dot4Rules},
    kMaxValueRules{nullptr, MaxRules}, kMinValueRules{nullptr, MinRules}, kSelectValueRules{nullptr, SelectRules},
    kCompareValueRules{nullptr, CompareRules};

// The rows come from `op_classes.def`, one per class in the order of that list, and are found by
// the numeric value of the class. The two orders must match, and the `rules` column must name one
// of the constants above.
constexpr ValueRules kByClass[] = {
#define OP_CLASS(name, setUp, evaluate, evaluateDot, compareResult, extraCoordChannels, steps, rewrite, rules) \
  k##rules##ValueRules,
#include "sc/ir/op_classes.def"
#undef OP_CLASS
};

}  // namespace

// Returns true when the caller should run another round on the changed instruction, and false when
// this round was the last.
bool ValueNumberRecord::simplify() {
  IRInst& inst = instruction();
  if (inst.writtenChannels().empty()) {
    // A division that writes nothing still may not reach the machine.
    if (inst.is(Op::UDIV_PREVN, Op::UMOD_PREVN)) {
      rewriteAsMove(3);
      reset();
    }
    return false;
  }
  Results results;
  results.fill(vn::kNoResult);
  // Runs before the algebraic rules, which skip the channels it has filled in `results`.
  if (foldConstants(results)) return true;
  const ValueRules& rules = kByClass[static_cast<size_t>(ClassOf(inst.op()))];
  // Only a rebuilt instruction ends the round here. The other two answers are treated alike: the
  // rules and the recording of folded channels still follow.
  if (rules.hook && rules.hook(*this, results) == kRebuilt) return false;
  if (rules.rules) {
    switch (rules.rules(*this, results)) {
      case Then::End: return false;
      case Then::Again: return true;
      case Then::Next: break;
    }
  }
  for (int c = 0; c < kChannels; ++c) {
    if (!BudgetLeft(*this)) break;
    // The written channels are asked for again, since a rule may have split a channel off or
    // masked it out since `results` was filled.
    if (results[c] != vn::kNoResult && instruction().writesChannel(c))
      foldedConstant[c] = context().constantValueNumber(results[c]);
  }
  return false;
}

}  // namespace vek::sc
