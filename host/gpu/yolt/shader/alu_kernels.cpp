/*
 * Holds the arithmetic of the ALU operations as kernels, which read rows of source lanes and fill
 * one or more result rows. `KernelOf` pairs an opcode with its kernel and its effect, and
 * `BehaviorOf` hands that to the decoder, or nothing if the opcode has no kernel. Functions of a
 * single lane are wrapped by `Lanewise`; dot products, cube mapping, `Max4` and doubles fill
 * several slots and have loops of their own. Predicate kernels give zero for a pass and kill
 * kernels nonzero for a hit, which `AluEngine::applyEffect` depends on.
 */
#include "gpu/yolt/shader/alu_kernels.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <utility>

namespace vek::gpu {
namespace {

using yolt::AluOp;

/// Makes a kernel of a function of one lane; its parameter types say how it reads the bits.
template <auto Function, class = decltype(Function)>
struct Lanewise;

// Takes the parameter types from the function pointer. Rows store floats, and each source is
// bit-cast to its parameter's type, so these types must be 32 bits wide. `CounterPush<int32_t,
// ...>` thus reads its counter as a float and its other operand as an integer.
template <auto Function, class Result, class... Sources>
struct Lanewise<Function, Result (*)(Sources...)> {
  static void run(const LaneRow* const* sources, LaneRow* results, unsigned count) {
    apply(sources, results, count, std::index_sequence_for<Sources...>());
  }

  template <size_t... I>
  static void apply([[maybe_unused]] const LaneRow* const* sources, LaneRow* result, unsigned count,
                    std::index_sequence<I...>) {
    // A local copy of the row pointers, which the lambda captures by value. It is empty for
    // functions without sources, hence the attribute.
    [[maybe_unused]] const std::array<const LaneRow*, sizeof...(I)> in = {sources[I]...};
    ForEachLane(count, [=](size_t i) {
      result->lane[i] = std::bit_cast<float>(Function(std::bit_cast<Sources>(in[I]->lane[i])...));
    });
  }
};

template <auto Function>
constexpr AluKernel kEach = &Lanewise<Function>::run;

float Zero() { return 0; }
float Largest() { return FLT_MAX; }
uint32_t Move(uint32_t a) { return a; }

template <class T, class Operator>
T Binary(T a, T b) {
  return Operator()(a, b);
}

/// Zero times anything, even infinity or a NaN, is zero.
float Mul(float a, float b) {
  // The product is computed regardless and then replaced, with `|` in place of `||`, so that the
  // lane loop has no branch.
  const float product = a * b;
  return ((a == 0) | (b == 0)) ? 0 : product;
}
// Follows the usual float rules, so zero times infinity is a NaN here.
constexpr auto MulIeee = Binary<float, std::multiplies<>>;

// The choice of multiplication shows in the sum: with `Mul`, 0 * infinity + 3 is 3, while with
// `MulIeee` it is a NaN.
template <auto Multiply>
float MulAdd(float a, float b, float c) {
  return Multiply(a, b) + c;
}
// A NaN in `c` fails the comparison and also gives the most negative float.
float MulLit(float a, float b, float c) { return c > 0 ? Mul(a, b) : -FLT_MAX; }

// With a NaN on either side the comparison fails and `b` is returned, so the order of operands
// matters: Max(NaN, 1) is 1 but Max(1, NaN) is a NaN. `Min` behaves the same way.
template <class T>
T Max(T a, T b) {
  return a >= b ? a : b;
}
template <class T>
T Min(T a, T b) {
  return a <= b ? a : b;
}
// Returns the operand that is a number when the other is a NaN: a NaN in `b` selects `a`, and a
// NaN in `a` fails the comparison and selects `b`. Only two NaNs give a NaN.
float MaxOfNumbers(float a, float b) { return ((a >= b) | (b != b)) ? a : b; }
float MinOfNumbers(float a, float b) { return ((a <= b) | (b != b)) ? a : b; }

/// Adding 2^23 pushes the fraction out of the mantissa; unlike the library's rounding, this vectorises.
float RoundEven(float a) {
  constexpr float kWhole = 8388608.0f;
  // Ties go to even under the default rounding mode: 2.5 gives 2 and 3.5 gives 4. Copying the sign
  // makes -0.3 into -0 rather than +0. Floats from 2^23 up have no fraction, and these, like
  // infinities and NaNs, are returned unchanged below.
  const float rounded = std::copysign(std::fabs(a) + kWhole - kWhole, a);
  return std::fabs(a) < kWhole ? rounded : a;
}
float Floor(float a) {
  const float rounded = RoundEven(a);
  // Steps back when rounding went up: 2.7 rounds to 3, which is greater, and becomes 2; -0.3
  // rounds to -0 and becomes -1.
  return rounded - (rounded > a ? 1.0f : 0.0f);
}
float Ceil(float a) { return -Floor(-a); }
// Works on the magnitude, so that -2.7 gives -2 and not -3.
float Trunc(float a) { return std::copysign(Floor(std::fabs(a)), a); }
// Measured from the floor, so -0.25 gives 0.75. A tiny negative input such as -1e-10 rounds to
// exactly 1.
float Fract(float a) { return a - Floor(a); }

template <class Integer>
Integer ToInteger(float a) {
  using Limits = std::numeric_limits<Integer>;
  // Converting a NaN or an out-of-range float is undefined in C++, so a NaN becomes 0 and the rest
  // saturates: 3e9 gives 2147483647 as signed, and -5 gives 0 as unsigned. The clamp is in double
  // because a float cannot hold 2147483647 exactly. In range, the fraction is dropped towards
  // zero.
  return a != a ? 0 : static_cast<Integer>(std::clamp<double>(a, Limits::min(), Limits::max()));
}
template <class Integer>
float ToFloat(Integer a) {
  return static_cast<float>(a);
}
// Halves go up, unlike in `RoundEven`: 2.5 gives 3 and -2.5 gives -2.
int32_t AddressRounded(float a) { return ToInteger<int32_t>(Floor(a + 0.5f)); }
int32_t AddressFloored(float a) { return ToInteger<int32_t>(Floor(a)); }

float Exp(float a) { return std::exp2(a); }
float Log(float a) { return std::log2(a); }
float Recip(float a) { return 1 / a; }
float Sqrt(float a) { return std::sqrt(a); }
float RecipSqrt(float a) { return 1 / std::sqrt(a); }
float Sin(float a) { return std::sin(a); }
float Cos(float a) { return std::cos(a); }

// Takes an angle in turns. Removing the nearest whole number first keeps the argument within half
// a turn of zero: 1.25 becomes 0.25, whose sine is 1.
template <auto Function>
float InTurns(float a) {
  return Function(static_cast<float>(2 * std::numbers::pi * (a - RoundEven(a))));
}
// The logarithm of 0 becomes -FLT_MAX instead of minus infinity. With the arguments in this order
// a NaN passes through.
template <auto Function>
float InfinityToLargest(float a) {
  return std::min(std::max(Function(a), -FLT_MAX), FLT_MAX);
}
// The zero keeps the sign of the infinity, so the reciprocal of -0 is -0.
template <auto Function>
float InfinityToZero(float a) {
  const float result = Function(a);
  return std::isinf(result) ? std::copysign(0.0f, result) : result;
}

using Equal = std::equal_to<>;
using NotEqual = std::not_equal_to<>;
using Greater = std::greater<>;
using GreaterEqual = std::greater_equal<>;

template <class T, class Relation>
float SetOne(T a, T b) {
  return Relation()(a, b) ? 1.0f : 0.0f;
}
// True is a word of all ones, which serves as a mask for the bitwise operations, where `SetOne`
// gives the float 1.
template <class T, class Relation>
int32_t SetMask(T a, T b) {
  return Relation()(a, b) ? -1 : 0;
}
// Only the condition has type `T`; `b` and `c` are passed on unchanged. A NaN condition fails each
// of the relations used and selects `c`.
template <class T, class Relation>
float Choose(T a, float b, float c) {
  return Relation()(a, T{0}) ? b : c;
}

// A predicate counter says how many levels of conditionals have switched a lane off.
template <class T, class Relation>
float CounterSet(T a, T b) {
  return Relation()(a, b) ? 0.0f : 1.0f;
}
// A lane that is already off goes one level deeper whatever the test says: 2 becomes 3. A lane
// that is on stays at 0 if the test passes and goes to 1 if it fails.
template <class T, class Relation>
float CounterPush(float counter, T b) {
  return counter == 0 && Relation()(b, T{0}) ? 0 : counter + 1;
}
// Acts as an else: 0 and 1 swap, while a lane switched off by an outer level, at 2 or more, stays
// as it is.
float CounterInvert(float counter) { return counter == 0 ? 1 : counter == 1 ? 0 : counter; }
// Leaves `levels` conditionals at once: 3 less 1 is 2. The result stops at 0, where the lane is on
// again.
float CounterPop(float counter, float levels) { return counter <= levels ? 0 : counter - levels; }

uint32_t Not(uint32_t a) { return ~a; }
// Only the low five bits of the count matter, so 33 shifts by 1. In C++ a shift by 32 or more
// would be undefined.
uint32_t ShiftLeft(uint32_t a, uint32_t b) { return a << (b % 32); }
template <class T>
T ShiftRight(T a, uint32_t b) {
  // The type of `a` decides what is shifted in: copies of the sign for `int32_t`, zeros for
  // `uint32_t`.
  return a >> (b % 32);
}
// The 64-bit product cannot overflow, and its upper half is the result: 0x40000000 times 4 gives
// 1.
int32_t MulHighSigned(int32_t a, int32_t b) { return static_cast<int32_t>(int64_t{a} * b >> 32); }
uint32_t MulHighUnsigned(uint32_t a, uint32_t b) { return static_cast<uint32_t>(uint64_t{a} * b >> 32); }

/// The reciprocals are fractions of 2^31 and 2^32, and saturate.
int32_t RecipSigned(int32_t a) { return a == 0 || a == 1 ? INT32_MAX : static_cast<int32_t>((int64_t{1} << 31) / a); }
// 2^32 / 1 does not fit in 32 bits, so 1 saturates together with 0. An input of 2 gives
// 0x80000000.
uint32_t RecipUnsigned(uint32_t a) { return a <= 1 ? UINT32_MAX : static_cast<uint32_t>((uint64_t{1} << 32) / a); }

// Writes four consecutive rows, which the decoder guarantees by starting four-slot operations at
// slot 0.
void SetAllFour(LaneRow* results, size_t i, float value) {
  results[0].lane[i] = results[1].lane[i] = results[2].lane[i] = results[3].lane[i] = value;
}

// Operands come in pairs by slot, as the decoder appended them, so slot 3 multiplies rows 6 and 7.
template <auto Multiply>
void Dot(const LaneRow* const* sources, LaneRow* results, unsigned count) {
  std::array<const LaneRow*, 8> in;
  std::copy_n(sources, in.size(), in.begin());
  ForEachLane(count, [=](size_t i) {
    const auto product = [&](unsigned slot) { return Multiply(in[2 * slot]->lane[i], in[2 * slot + 1]->lane[i]); };
    // Float addition is not associative, so the order, from the last slot to the first, can affect
    // the low bits.
    SetAllFour(results, i, product(3) + product(2) + product(1) + product(0));
  });
}

// Expects one operand from each slot, and compares them in pairs with the NaN behaviour of `Max`.
void Max4(const LaneRow* const* in, LaneRow* results, unsigned count) {
  ForEachLane(count, [=](size_t i) {
    SetAllFour(results, i, Max(Max(in[0]->lane[i], in[1]->lane[i]), Max(in[2]->lane[i], in[3]->lane[i])));
  });
}

/// Faces are numbered +x, -x, +y, -y, +z, -z.
std::array<float, 4> CubeFace(float x, float y, float z) {
  const float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
  // On a tie z wins over y, and y over x. The third value is twice the major axis, so dividing the
  // first two by it gives coordinates from -0.5 to 0.5. For (1, -3, 2) y is the major axis and
  // negative, which gives (1, -2, 6) on face 3.
  if (az >= ax && az >= ay) return {z < 0 ? -x : x, -y, 2 * az, z < 0 ? 5.0f : 4.0f};
  if (ay >= ax) return {x, y < 0 ? -z : z, 2 * ay, y < 0 ? 3.0f : 2.0f};
  return {x < 0 ? z : -z, -y, 2 * ax, x < 0 ? 1.0f : 0.0f};
}

void Cube(const LaneRow* const* in, LaneRow* results, unsigned count) {
  ForEachLane(count, [=](size_t i) {
    const auto face = CubeFace(in[0]->lane[i], in[1]->lane[i], in[2]->lane[i]);
    for (unsigned c = 0; c < 4; ++c) results[c].lane[i] = face[c];
  });
}

/// One lane's sources of a double-precision operation.
struct DoubleSources {
  // Rows are laid out as `decodeDoubles` leaves them: the high words of the sources, then their
  // low words. With two sources, source 1 has its high word in row 1 and its low word in row 3.
  // The array puts the low word first, which suits a little-endian host.
  const LaneRow* const* rows;
  size_t sourceCount;
  size_t lane;

  float word(size_t row) const { return rows[row]->lane[lane]; }
  double operator[](size_t i) const { return std::bit_cast<double>(std::array{word(sourceCount + i), word(i)}); }
};

/// `Function` gives the results of a pair of slots, or of all four; a double's low word comes first.
template <size_t SourceCount, unsigned Slots, auto Function>
void Doubles(const LaneRow* const* sources, LaneRow* results, unsigned count) {
  for (size_t i = 0; i < count; ++i) {
    const auto value = Function(DoubleSources{sources, SourceCount, i});
    const auto words = std::bit_cast<std::array<float, sizeof value / sizeof(float)>>(value);
    // Short results repeat: a float goes to both slots of a pair, and a double written to four
    // slots has its low word in 0 and 2 and its high word in 1 and 3. `Slots` has to agree with
    // the width the decoder gives the opcode, or neighbouring results would be overwritten.
    for (unsigned slot = 0; slot < Slots; ++slot) results[slot].lane[i] = words[slot % words.size()];
  }
}

double Add64(DoubleSources s) { return s[0] + s[1]; }
double Mul64(DoubleSources s) { return s[0] * s[1]; }
double MulAdd64(DoubleSources s) { return s[0] * s[1] + s[2]; }
double Fract64(DoubleSources s) { return s[0] - std::floor(s[0]); }
// The exponent is an integer in the high-word row of the second source; that source's low word is
// ignored.
double Ldexp64(DoubleSources s) { return std::ldexp(s[0], std::bit_cast<int32_t>(s.word(1))); }
// The source is a single float, read from the first slot. The other row is ignored.
double Widen(DoubleSources s) { return s.word(0); }
float Narrow(DoubleSources s) { return static_cast<float>(s[0]); }

template <class Relation>
float CounterSet64(DoubleSources s) {
  return CounterSet<double, Relation>(s[0], s[1]);
}

// The member order is the slot order: the exponent goes to slots 0 and 1, the low word of the
// fraction to 2 and the high word to 3. It has to stay free of padding, as `Doubles` bit-casts it.
struct Decomposed {
  int exponent[2];
  double fraction;
};
Decomposed Frexp64(DoubleSources s) {
  int exponent = 0;
  const double fraction = std::frexp(s[0], &exponent);
  return {{exponent, exponent}, fraction};
}

template <class T, class Relation>
constexpr AluBehavior kKill = {kEach<SetOne<T, Relation>>, AluEffect::Kill};
template <class T, class Relation>
constexpr AluBehavior kPredicateSet = {kEach<CounterSet<T, Relation>>, AluEffect::Predicate};
template <class T, class Relation>
constexpr AluBehavior kPredicatePush = {kEach<CounterPush<T, Relation>>, AluEffect::Predicate};

/// A null kernel for an operation that the model has no arithmetic for.
AluBehavior KernelOf(AluOp op, yolt::AluLayout layout) {
  // The narrow layout gives sine and cosine their angle in turns, other layouts in radians.
  const bool turns = layout == yolt::AluLayout::Narrow;
  switch (op) {
    // Even a Nop writes a row, so a later read of this slot as a previous result finds zeros.
    case AluOp::Nop: return {kEach<Zero>};
    case AluOp::Mov: return {kEach<Move>};
    case AluOp::Add: return {kEach<Binary<float, std::plus<>>>};
    case AluOp::Mul: return {kEach<Mul>};
    case AluOp::MulIeee: return {kEach<MulIeee>};
    case AluOp::MulAdd: return {kEach<MulAdd<Mul>>};
    case AluOp::MulAddIeee: return {kEach<MulAdd<MulIeee>>};
    case AluOp::MulLit: return {kEach<MulLit>};
    case AluOp::Max: return {kEach<Max<float>>};
    case AluOp::Min: return {kEach<Min<float>>};
    case AluOp::MaxDx10: return {kEach<MaxOfNumbers>};
    case AluOp::MinDx10: return {kEach<MinOfNumbers>};
    case AluOp::Fract: return {kEach<Fract>};
    case AluOp::Trunc: return {kEach<Trunc>};
    case AluOp::Ceil: return {kEach<Ceil>};
    case AluOp::RoundEven: return {kEach<RoundEven>};
    case AluOp::Floor: return {kEach<Floor>};

    case AluOp::SetE: return {kEach<SetOne<float, Equal>>};
    case AluOp::SetGt: return {kEach<SetOne<float, Greater>>};
    case AluOp::SetGe: return {kEach<SetOne<float, GreaterEqual>>};
    case AluOp::SetNe: return {kEach<SetOne<float, NotEqual>>};
    case AluOp::SetEDx10: return {kEach<SetMask<float, Equal>>};
    case AluOp::SetGtDx10: return {kEach<SetMask<float, Greater>>};
    case AluOp::SetGeDx10: return {kEach<SetMask<float, GreaterEqual>>};
    case AluOp::SetNeDx10: return {kEach<SetMask<float, NotEqual>>};
    case AluOp::SetEInt: return {kEach<SetMask<int32_t, Equal>>};
    case AluOp::SetGtInt: return {kEach<SetMask<int32_t, Greater>>};
    case AluOp::SetGeInt: return {kEach<SetMask<int32_t, GreaterEqual>>};
    case AluOp::SetNeInt: return {kEach<SetMask<int32_t, NotEqual>>};
    case AluOp::SetGtUint: return {kEach<SetMask<uint32_t, Greater>>};
    case AluOp::SetGeUint: return {kEach<SetMask<uint32_t, GreaterEqual>>};
    case AluOp::CndE: return {kEach<Choose<float, Equal>>};
    case AluOp::CndGt: return {kEach<Choose<float, Greater>>};
    case AluOp::CndGe: return {kEach<Choose<float, GreaterEqual>>};
    case AluOp::CndEInt: return {kEach<Choose<int32_t, Equal>>};
    case AluOp::CndGtInt: return {kEach<Choose<int32_t, Greater>>};
    case AluOp::CndGeInt: return {kEach<Choose<int32_t, GreaterEqual>>};

    case AluOp::MovaRound: return {kEach<AddressRounded>, AluEffect::Address};
    case AluOp::MovaFloor: return {kEach<AddressFloored>, AluEffect::Address};
    // The index is already an integer, so its bits go to the address register unconverted.
    case AluOp::MovaInt:
    case AluOp::MovaGprInt: return {kEach<Move>, AluEffect::Address};

    case AluOp::PredSetE: return kPredicateSet<float, Equal>;
    case AluOp::PredSetGt: return kPredicateSet<float, Greater>;
    case AluOp::PredSetGe: return kPredicateSet<float, GreaterEqual>;
    case AluOp::PredSetNe: return kPredicateSet<float, NotEqual>;
    case AluOp::PredSetEInt: return kPredicateSet<int32_t, Equal>;
    case AluOp::PredSetGtInt: return kPredicateSet<int32_t, Greater>;
    case AluOp::PredSetGeInt: return kPredicateSet<int32_t, GreaterEqual>;
    case AluOp::PredSetNeInt: return kPredicateSet<int32_t, NotEqual>;
    case AluOp::PredPushE: return kPredicatePush<float, Equal>;
    case AluOp::PredPushGt: return kPredicatePush<float, Greater>;
    case AluOp::PredPushGe: return kPredicatePush<float, GreaterEqual>;
    case AluOp::PredPushNe: return kPredicatePush<float, NotEqual>;
    case AluOp::PredPushEInt: return kPredicatePush<int32_t, Equal>;
    case AluOp::PredPushGtInt: return kPredicatePush<int32_t, Greater>;
    case AluOp::PredPushGeInt: return kPredicatePush<int32_t, GreaterEqual>;
    case AluOp::PredPushNeInt: return kPredicatePush<int32_t, NotEqual>;
    case AluOp::PredPushLtInt: return kPredicatePush<int32_t, std::less<>>;
    case AluOp::PredPushLeInt: return kPredicatePush<int32_t, std::less_equal<>>;
    case AluOp::PredSetInvert: return {kEach<CounterInvert>, AluEffect::Predicate};
    case AluOp::PredSetPop: return {kEach<CounterPop>, AluEffect::Predicate};
    // Any nonzero counter fails the predicate, so this largest float switches it off for the lanes
    // concerned.
    case AluOp::PredSetClear: return {kEach<Largest>, AluEffect::Predicate};
    // Takes a saved counter as it is; the predicate becomes true where that counter is 0.
    case AluOp::PredSetRestore: return {kEach<Move>, AluEffect::Predicate};

    case AluOp::KillE: return kKill<float, Equal>;
    case AluOp::KillGt: return kKill<float, Greater>;
    case AluOp::KillGe: return kKill<float, GreaterEqual>;
    case AluOp::KillNe: return kKill<float, NotEqual>;
    case AluOp::KillEInt: return kKill<int32_t, Equal>;
    case AluOp::KillGtInt: return kKill<int32_t, Greater>;
    case AluOp::KillGeInt: return kKill<int32_t, GreaterEqual>;
    case AluOp::KillNeInt: return kKill<int32_t, NotEqual>;
    case AluOp::KillGtUint: return kKill<uint32_t, Greater>;
    case AluOp::KillGeUint: return kKill<uint32_t, GreaterEqual>;

    case AluOp::And: return {kEach<Binary<uint32_t, std::bit_and<>>>};
    case AluOp::Or: return {kEach<Binary<uint32_t, std::bit_or<>>>};
    case AluOp::Xor: return {kEach<Binary<uint32_t, std::bit_xor<>>>};
    case AluOp::Not: return {kEach<Not>};
    // Unsigned arithmetic wraps with the same bits as two's complement, where signed overflow
    // would be undefined.
    case AluOp::AddInt: return {kEach<Binary<uint32_t, std::plus<>>>};
    case AluOp::SubInt: return {kEach<Binary<uint32_t, std::minus<>>>};
    case AluOp::MaxInt: return {kEach<Max<int32_t>>};
    case AluOp::MinInt: return {kEach<Min<int32_t>>};
    case AluOp::MaxUint: return {kEach<Max<uint32_t>>};
    case AluOp::MinUint: return {kEach<Min<uint32_t>>};
    case AluOp::ShiftRightSigned: return {kEach<ShiftRight<int32_t>>};
    case AluOp::ShiftRight: return {kEach<ShiftRight<uint32_t>>};
    case AluOp::ShiftLeft: return {kEach<ShiftLeft>};
    // The low 32 bits of a product are the same for signed and unsigned operands, so one kernel
    // serves both.
    case AluOp::MulLowInt:
    case AluOp::MulLowUint: return {kEach<Binary<uint32_t, std::multiplies<>>>};
    case AluOp::MulHighInt: return {kEach<MulHighSigned>};
    case AluOp::MulHighUint: return {kEach<MulHighUnsigned>};
    case AluOp::RecipInt: return {kEach<RecipSigned>};
    case AluOp::RecipUint: return {kEach<RecipUnsigned>};
    case AluOp::FltToInt: return {kEach<ToInteger<int32_t>>};
    case AluOp::FltToUint: return {kEach<ToInteger<uint32_t>>};
    case AluOp::IntToFlt: return {kEach<ToFloat<int32_t>>};
    case AluOp::UintToFlt: return {kEach<ToFloat<uint32_t>>};

    case AluOp::Exp: return {kEach<Exp>};
    case AluOp::LogClamp: return {kEach<InfinityToLargest<Log>>};
    case AluOp::LogIeee: return {kEach<Log>};
    case AluOp::RecipClamp: return {kEach<InfinityToLargest<Recip>>};
    case AluOp::RecipFf: return {kEach<InfinityToZero<Recip>>};
    case AluOp::RecipIeee: return {kEach<Recip>};
    case AluOp::RecipSqrtClamp: return {kEach<InfinityToLargest<RecipSqrt>>};
    case AluOp::RecipSqrtFf: return {kEach<InfinityToZero<RecipSqrt>>};
    case AluOp::RecipSqrtIeee: return {kEach<RecipSqrt>};
    case AluOp::Sqrt: return {kEach<Sqrt>};
    case AluOp::Sin: return {turns ? kEach<InTurns<Sin>> : kEach<Sin>};
    case AluOp::Cos: return {turns ? kEach<InTurns<Cos>> : kEach<Cos>};

    case AluOp::Dot4: return {Dot<Mul>};
    case AluOp::Dot4Ieee: return {Dot<MulIeee>};
    case AluOp::Cube: return {Cube};
    case AluOp::Max4: return {Max4};

    case AluOp::Add64: return {Doubles<2, 2, Add64>};
    case AluOp::Mul64: return {Doubles<2, 4, Mul64>};
    case AluOp::MulAdd64: return {Doubles<3, 4, MulAdd64>};
    case AluOp::Frexp64: return {Doubles<1, 4, Frexp64>};
    case AluOp::Ldexp64: return {Doubles<2, 2, Ldexp64>};
    case AluOp::Fract64: return {Doubles<1, 2, Fract64>};
    case AluOp::Flt64ToFlt32: return {Doubles<1, 2, Narrow>};
    case AluOp::Flt32ToFlt64: return {Doubles<1, 2, Widen>};
    case AluOp::PredSetGt64: return {Doubles<2, 2, CounterSet64<Greater>>, AluEffect::Predicate};
    case AluOp::PredSetE64: return {Doubles<2, 2, CounterSet64<Equal>>, AluEffect::Predicate};
    case AluOp::PredSetGe64: return {Doubles<2, 2, CounterSet64<GreaterEqual>>, AluEffect::Predicate};
  }
  // Reached by opcodes without a case above; `BehaviorOf` turns the null kernel into an empty
  // optional, and the decoder then refuses the group.
  return {nullptr};
}

}  // namespace

std::optional<AluBehavior> BehaviorOf(AluOp op, yolt::AluLayout layout) {
  const AluBehavior behavior = KernelOf(op, layout);
  if (!behavior.kernel) return std::nullopt;
  return behavior;
}

}  // namespace vek::gpu
