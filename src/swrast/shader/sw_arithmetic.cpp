/*
 * Computes the result of one arithmetic instruction from up to three four-component sources.
 * ComputeInstruction sends double operations to ComputeDoubles and the rest to ComputeSingle,
 * which tries the per-component float cases and then goes by kind to the scalar, vector or word
 * computations. ResolveCompute picks a function ahead of time, so that a frequent opcode gets a
 * copy with its switch already settled. Nothing is kept between calls, and the control bits are
 * read on each call, so a resolved function still needs its instruction.
 */
#include "swrast/shader/sw_arithmetic.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <numbers>

namespace vek::swrast {
namespace {

using enum il::Opcode;

constexpr double kPi = std::numbers::pi;

Vec4 Broadcast(double value) {
  const auto v = static_cast<float>(value);
  return {v, v, v, v};
}

/// Applies `function` component by component, to as many of the sources as it takes, as values of type `T`.
template <class T, class Function>
Vec4 EachAs(Function function, const Vec4& a, const Vec4& b, const Vec4& c) {
  // The unary form is tried first, then the binary one. Arguments convert to the function's own
  // parameter types: one that takes doubles works in double on float sources, and its result is
  // rounded to float once, below.
  const auto call = [&](T x, T y, T z) {
    if constexpr (std::invocable<Function, T>) {
      return function(x);
    } else if constexpr (std::invocable<Function, T, T>) {
      return function(x, y);
    } else {
      return function(x, y, z);
    }
  };
  Vec4 result;
  for (int i = 0; i < 4; ++i) {
    const auto value = call(std::bit_cast<T>(a[i]), std::bit_cast<T>(b[i]), std::bit_cast<T>(c[i]));
    // bool is an integral type too, so it must be tested first: true becomes a mask of all ones
    // here, but would become the integer 1 in the next branch.
    if constexpr (std::is_same_v<decltype(value), const bool>) {
      result[i] = std::bit_cast<float>(value ? ~0u : 0u);
    } else if constexpr (std::is_integral_v<decltype(value)>) {
      result[i] = std::bit_cast<float>(static_cast<uint32_t>(value));
    } else {
      result[i] = static_cast<float>(value);
    }
  }
  return result;
}

/// What stands for infinity.
float ValueAtZero(il::Control control) {
  constexpr float kLarge = std::bit_cast<float>(0x78F00000u);
  const il::ZeroMode mode = il::ZeroControl::from(control).mode;
  // Each choice is finite, so a later product with 0 gives 0, where a real infinity would give
  // NaN.
  return mode == il::ZeroMode::FloatMax ? FLT_MAX : mode == il::ZeroMode::Zero ? 0 : kLarge;
}

// Both zeros take the first branch and negative inputs give 0. NaN fails both tests and passes
// through the logarithm.
double SafeLog2(il::Control control, double x) { return x == 0 ? -ValueAtZero(control) : x < 0 ? 0 : std::log2(x); }
double SafeRsq(il::Control control, double x) { return x == 0 ? ValueAtZero(control) : x < 0 ? 0 : 1 / std::sqrt(x); }
double SafeSqrt(double x) { return x >= 0 ? std::sqrt(x) : 0; }

/// Towards zero, stopping at the ends of the type's range.
template <class Integer>
Integer SaturatedInteger(float x) {
  using Limits = std::numeric_limits<Integer>;
  // The bounds are compared as doubles because a float cannot hold 2147483647: it would round up
  // to 2147483648, which overflows the cast. So 3e9 gives 2147483647 as a signed integer and
  // 3000000000 as an unsigned one, and -1.5 gives -1 and 0.
  return std::isnan(x) ? 0 : static_cast<Integer>(std::clamp<double>(x, Limits::min(), Limits::max()));
}

[[gnu::always_inline]] inline Vec4 ComputeOnWords(il::Opcode opcode, const Vec4& a, const Vec4& b, const Vec4& c) {
  using Word = uint32_t;
  const auto words = [&](auto function) { return EachAs<Word>(function, a, b, c); };
  const auto integers = [&](auto function) { return EachAs<int32_t>(function, a, b, c); };
  const auto floats = [&](auto function) { return EachAs<float>(function, a, b, c); };
  switch (opcode) {
    case INot: return words(std::bit_not<Word>());
    case And: return words(std::bit_and<Word>());
    case IOr: return words(std::bit_or<Word>());
    case IXor: return words(std::bit_xor<Word>());
    case INegate: return words(std::negate<Word>());
    case IAdd: return words(std::plus<Word>());
    case IMul:
    case UMul: return words(std::multiplies<Word>());
    case IMad:
    case UMad: return words([](Word x, Word y, Word z) { return x * y + z; });
    // The 64-bit parameters widen the operands before the product is taken: 0x40000000 times 8 is
    // 2^33, whose upper word is 2.
    case IMulHigh: return integers([](int64_t x, int64_t y) { return x * y >> 32; });
    case UMulHigh: return words([](uint64_t x, uint64_t y) { return x * y >> 32; });
    case UDiv: return words([](Word x, Word y) { return y == 0 ? ~0u : x / y; });
    case UMod: return words([](Word x, Word y) { return y == 0 ? ~0u : x % y; });
    case IMin: return integers([](int32_t x, int32_t y) { return std::min(x, y); });
    case IMax: return integers([](int32_t x, int32_t y) { return std::max(x, y); });
    case UMin: return words([](Word x, Word y) { return std::min(x, y); });
    case UMax: return words([](Word x, Word y) { return std::max(x, y); });
    // Only the low five bits of the count are used, since a shift by 32 or more is undefined in
    // C++: a count of 33 shifts by 1.
    case IShl: return words([](Word x, Word y) { return x << (y & 31); });
    case IShr: return integers([](int32_t x, int32_t y) { return x >> (y & 31); });
    case UShr: return words([](Word x, Word y) { return x >> (y & 31); });
    case IEq: return words(std::equal_to<Word>());
    case INe: return words(std::not_equal_to<Word>());
    case ILt: return integers(std::less<int32_t>());
    case IGe: return integers(std::greater_equal<int32_t>());
    case ULt: return words(std::less<Word>());
    case UGe: return words(std::greater_equal<Word>());
    case Eq: return floats(std::equal_to<float>());
    case Ne: return floats(std::not_equal_to<float>());
    case Lt: return floats(std::less<float>());
    case Ge: return floats(std::greater_equal<float>());
    // The test is on the bits, so -0.0 counts as true here, while Cmov compares floats and takes
    // it as zero.
    case CmovLogical: return words([](Word x, Word y, Word z) { return x != 0 ? y : z; });
    case FToI: return floats(SaturatedInteger<int32_t>);
    case FToU: return floats(SaturatedInteger<Word>);
    case IToF: return integers([](int32_t x) { return static_cast<float>(x); });
    case UToF: return words([](Word x) { return static_cast<float>(x); });
    default: return {};
  }
}

// Works in double on the w components that ComputeSingle passes, and the caller narrows the result
// once. A scalar opcode without a case of its own ends in the tangent.
[[gnu::always_inline]] inline double ComputeScalar(il::Opcode opcode, il::Control control, double x, double y) {
  switch (opcode) {
    case Rcp: return x == 0 ? ValueAtZero(control) : 1 / x;
    case Rsq: return SafeRsq(control, x);
    case Sqrt: return SafeSqrt(x);
    // A negative base gives 0 even for a whole exponent: -2 to the power 2 is 0, not 4.
    case Pow: return x < 0 ? 0 : std::pow(x, y);
    case Exp: return std::exp2(x);
    case ExpE: return std::exp(x);
    case Log: return SafeLog2(control, x);
    case LogE: return x == 0 ? -ValueAtZero(control) : SafeLog2(control, x) * std::numbers::ln2;
    case Asin: return std::asin(x);
    case Acos: return std::acos(x);
    case Atan: return std::atan(x);
    case Sin: return std::sin(x);
    case Cos: return std::cos(x);
    default: return std::tan(x);
  }
}

Vec4 Scaled(const Vec4& v, double factor) {
  return EachAs<float>([factor](float x) { return x * factor; }, v, v, v);
}
Vec4 Difference(const Vec4& a, const Vec4& b) { return EachAs<float>(std::minus<float>(), a, b, b); }

Vec4 LightingCoefficients(const Vec4& terms) {
  const bool lit = terms[0] > 0;
  const double exponent = std::clamp(terms[3], -128.0f, 128.0f);
  // With exponent 0 the power is 1 even where terms[1] is not positive; with any other exponent
  // such a base gives 0. Terms of (0.5, 0.5, 0, 2) give (1, 0.5, 0.25, 1).
  const bool shines = lit && (terms[1] > 0 || exponent == 0);
  return {1, lit ? terms[0] : 0, shines ? static_cast<float>(std::pow(terms[1], exponent)) : 0, 1};
}

/// The cosine and sine of an angle, from series for half of it.
Vec4 SeriesSinCos(float angle, const Vec4& high, const Vec4& low) {
  const auto series = [square = angle * angle](std::initializer_list<float> coefficients) {
    float sum = 0;
    for (const float coefficient : coefficients) sum = sum * square + coefficient;
    return sum;
  };
  // Both series run over the square of the whole angle, highest power first, so the halving has to
  // be in the coefficients. low[2] ends the cosine series and also serves as the 1 in cos x = 1 -
  // 2 sin²(x/2). With low[3] = 0.5, low[2] = 1 and the rest 0, an angle of 0.2 gives a half sine
  // of 0.1, a cosine of 0.98 and a sine of 0.2.
  const float halfSine = angle * series({high[0], high[3], low[0], low[3]});
  return {low[2] - 2 * halfSine * halfSine, 2 * halfSine * series({high[1], high[2], low[1], low[2]})};
}

[[gnu::always_inline]] inline Vec4 ComputeVector(il::Opcode opcode, il::Control control, const Vec4& a, const Vec4& b,
                                                 const Vec4& c) {
  const auto length = [](const Vec4& v) { return Broadcast(std::sqrt(DotProduct(v, v))); };
  const float w = a[3];
  switch (opcode) {
    case Dp4: return Broadcast(DotProduct(a, b, 4, il::IeeeProducts(control)));
    case Dp3: return Broadcast(DotProduct(a, b, 3, il::IeeeProducts(control)));
    case Dp2: return Broadcast(DotProduct(a, b, 2));
    case Dp2Add: return Broadcast(DotProduct(a, b, 2) + c[2]);
    case Crs:
      return Difference({il::Product(a[1], b[2]), il::Product(a[2], b[0]), il::Product(a[0], b[1])},
                        {il::Product(a[2], b[1]), il::Product(a[0], b[2]), il::Product(a[1], b[0])});
    case Len: return length(a);
    case Dist: return length(Difference(a, b));
    case Nrm:
      // The length comes from three or four components, but all four are scaled: with three, (3,
      // 0, 4, 5) becomes (0.6, 0, 0.8, 1). A zero vector stays zero, because the factor is finite.
      return Scaled(a, SafeRsq(control, DotProduct(a, a, il::ZeroControl::from(control).fourComponents ? 4 : 3)));
    case Dst: return {1, il::Product(a[1], b[1]), a[2], b[3]};
    case FaceForward: return Scaled(c, DotProduct(a, b) < 0 ? 1 : -1);
    case Reflect:
      // With the flag set, a is scaled by b·b, so b need not have unit length: a = (1, -1, 0) and
      // b = (0, 2, 0) give (4, 4, 0), which is the reflection (1, 1, 0) times 4.
      return Difference(control & il::kReflectUnnormalized ? Scaled(a, DotProduct(b, b)) : a,
                        Scaled(b, 2 * DotProduct(a, b)));
    case Lit: return LightingCoefficients(a);
    case SinCos: return {std::cos(w), std::sin(w)};
    case SinCosSeries: return SeriesSinCos(w, b, c);
    case Noise: return SwNoiseVector(il::NoiseDimensions(control), a);
    case ExpPart: {
      const float whole = std::floor(w);
      return {std::exp2(whole), w - whole, std::exp2(w), 1};
    }
    case LogPart: {
      const auto logarithm = static_cast<float>(SafeLog2(control, w));
      // Exponent and mantissa use the same floor, so that 2^x times y gives w back: 10 gives 3 and
      // 10 / 8 = 1.25. For zero or negative input the mantissa is 1.
      return {std::floor(logarithm), w > 0 ? w / std::exp2(std::floor(logarithm)) : 1, logarithm, 1};
    }
    default: return {};
  }
}

}  // namespace

// count must be at least 1. The order matters because each partial sum is rounded to float: for
// products 1e8, -1e8 and 1, starting from the first gives 1, but starting from the last loses the
// 1 against -1e8 and gives 0.
float DotProduct(const Vec4& a, const Vec4& b, unsigned count, bool ieee, DotOrder order) {
  const auto product = [&](unsigned i) { return ieee ? a[i] * b[i] : il::Product(a[i], b[i]); };
  if (order == DotOrder::FromLast) {
    float sum = product(count - 1);
    for (unsigned i = count - 1; i-- > 0;) sum += product(i);
    return sum;
  }
  float sum = product(0);
  for (unsigned i = 1; i < count; ++i) sum += product(i);
  return sum;
}

float Determinant(const std::array<Vec4, 4>& rows) {
  // Expanded by the pairs of columns of the upper two rows.
  const auto minor = [&rows](int row, int i, int j) {
    return double{rows[row][i]} * rows[row + 1][j] - double{rows[row][j]} * rows[row + 1][i];
  };
  // A choice of two columns and its complement share a sign, so three terms cover all six choices.
  // The sums stay in double, since nearly equal products cancel, and are narrowed only at the end.
  const auto term = [&minor](int i, int j, int k, int l) {
    return minor(0, i, j) * minor(2, k, l) + minor(0, k, l) * minor(2, i, j);
  };
  return static_cast<float>(term(0, 1, 2, 3) - term(0, 2, 1, 3) + term(0, 3, 1, 2));
}

unsigned ProducedComponents(const il::Instruction& instruction, const Vec4& a) {
  switch (instruction.opcode) {
    case Crs: return il::kMaskXYZ;
    case SinCos:
    case SinCosSeries: return il::kMaskXY;
    // One bit for each component whose condition is not zero: (1, 0, 0, 2) gives binary 1001.
    // ComputeSingle returns b whole for Cmov, so this mask alone carries the condition.
    case Cmov: return (a[0] != 0) | (a[1] != 0) << 1 | (a[2] != 0) << 2 | (a[3] != 0) << 3;
    default: return il::kMaskXYZW;
  }
}

namespace {

/// The computations of single-precision instructions. Given a constant opcode, the compiler keeps only its case.
[[gnu::always_inline]] inline Vec4 ComputeSingle(il::Opcode opcode, il::OpcodeKind kind,
                                                 const il::Instruction& instruction, const Vec4& a, const Vec4& b,
                                                 const Vec4& c) {
  const il::Control control = instruction.control;
  const auto each = [&](auto function) { return EachAs<float>(function, a, b, c); };
  switch (opcode) {
    case Mov:
    case InvariantMov: return a;
    case Cmov: return b;
    case Add: return each(std::plus<float>());
    case Sub: return Difference(a, b);
    case Mul:
      if (il::IeeeProducts(control)) return each(std::multiplies<float>());
      return each([](float x, float y) { return il::Product(x, y); });
    case Mad:
      if (il::IeeeProducts(control)) return each([](float x, float y, float z) { return x * y + z; });
      return each([](float x, float y, float z) { return il::Product(x, y) + z; });
    case Lrp: return each([](float t, float x, float y) { return il::Product(t, x) + il::Product(1 - t, y); });
    case Div:
      return each([control](float x, float y) {
        // The sign is that of x alone: 0 / 0 and 1 / -0 both give the positive value.
        return y != 0 ? x / y : x < 0 ? -ValueAtZero(control) : ValueAtZero(control);
      });
    case Mod: return each([](float x, float y) { return y == 0 ? x : std::fmod(x, y); });
    case Abs: return each([](float x) { return std::abs(x); });
    case Sgn: return each([](float x) { return static_cast<float>((x > 0) - (x < 0)); });
    case Min:
      if (il::NumbersBeatNan(control))
        return each([](float x, float y) { return il::Minimum(x, y, il::kNumbersBeatNan); });
      // NaN in either source makes the test fail and gives y, so the order of the operands
      // matters; the plain Max below does the same.
      return each([](float x, float y) { return x < y ? x : y; });
    case Max:
      if (il::NumbersBeatNan(control))
        return each([](float x, float y) { return il::Maximum(x, y, il::kNumbersBeatNan); });
      return each([](float x, float y) { return y <= x ? x : y; });
    // std::clamp would be undefined where low exceeds high; here high wins. NaN in x passes
    // through.
    case Clamp: return each([](float x, float low, float high) { return std::min(std::max(x, low), high); });
    case ClampColor: return Saturated(a);
    case Frc: return each([](float x) { return x - std::floor(x); });
    case Mova:
      if (!(control & il::kMovaRounds)) return each([](float x) { return std::floor(x); });
      [[fallthrough]];
    // Halves go up: 2.5 gives 3 and -2.5 gives -2, whereas RoundNearest follows the current
    // rounding mode, which by default goes to even and gives 2 for 2.5.
    case Rnd: return each([](float x) { return std::floor(x + 0.5f); });
    case Flr:
    case RoundNegInf: return each([](float x) { return std::floor(x); });
    case Ceil:
    case RoundPlusInf: return each([](float x) { return std::ceil(x); });
    case Trunc:
    case RoundZero: return each([](float x) { return std::trunc(x); });
    case RoundNearest: return each([](float x) { return std::nearbyint(x); });
    // Takes away whole turns to land between -pi and pi: for 4, floor(7.14 / 6.28) is 1, so the
    // result is about -2.28.
    case ReducePi: return each([](double x) { return x - 2 * kPi * std::floor((x + kPi) / (2 * kPi)); });
    case ExpVec: return each([](double x) { return std::exp2(x); });
    case LogVec: return each([control](double x) { return SafeLog2(control, x); });
    case RsqVec: return each([control](double x) { return SafeRsq(control, x); });
    case SqrtVec: return each(SafeSqrt);
    case SinVec: return each([](double x) { return std::sin(x); });
    case CosVec: return each([](double x) { return std::cos(x); });
    // The cast gives 1.0 or 0.0; a bare bool would come out of EachAs as a bit mask.
    case Set: return each([&](float x, float y) { return static_cast<float>(Holds(instruction.relation(), x, y)); });
    case Cmp:
      return each([test = il::CompareControl::from(control)](float x, float y, float z) {
        return Holds(test.relation, x, test.constant()) ? y : z;
      });
    default: break;
  }
  switch (kind) {
    case il::OpcodeKind::Scalar: return Broadcast(ComputeScalar(opcode, control, a[3], b[3]));
    case il::OpcodeKind::Vector: return ComputeVector(opcode, control, a, b, c);
    default: return ComputeOnWords(opcode, a, b, c);
  }
}

template <il::Opcode kOpcode, il::OpcodeKind kKind>
Vec4 ComputeAs(const il::Instruction& instruction, const Vec4& a, const Vec4& b, const Vec4& c) {
  return ComputeSingle(kOpcode, kKind, instruction, a, b, c);
}

/// Instructions that programs run often, each with a computation of its own. One whose kind is not `kKind` takes the
/// general one.
template <il::OpcodeKind kKind, il::Opcode... kOpcodes>
struct Frequent {
  static ComputeFunction find(const il::OpcodeInfo& info) {
    // Opcode and kind must both match, as the kind is built into the copy and decides its last
    // switch; without a match this stays null.
    ComputeFunction found = nullptr;
    ((found = info.opcode == kOpcodes && info.kind == kKind ? &ComputeAs<kOpcodes, kKind> : found), ...);
    return found;
  }
};

template <unsigned kCount>
Vec4 DotFromLast(const il::Instruction& instruction, const Vec4& a, const Vec4& b, const Vec4&) {
  return Broadcast(DotProduct(a, b, kCount, il::IeeeProducts(instruction.control), DotOrder::FromLast));
}

using FrequentEach = Frequent<il::OpcodeKind::Lanewise, Mov, Add, Sub, Mul, Mad, Lrp, Div, Min, Max, Abs, Frc, Flr,
                              Clamp, Cmp, Set, ReducePi>;
using FrequentVector = Frequent<il::OpcodeKind::Vector, Dp2, Dp3, Dp4, Nrm, Len, Dist, Crs>;
using FrequentScalar = Frequent<il::OpcodeKind::Scalar, Rcp, Rsq, Sqrt, Pow, Exp, Log, Sin, Cos>;
using FrequentWords = Frequent<il::OpcodeKind::Lanewise, IAdd, IMul, IEq, INe, ILt, IGe, FToI, IToF, And, IOr>;

}  // namespace

Vec4 ComputeInstruction(const il::Instruction& instruction, const Vec4& a, const Vec4& b, const Vec4& c) {
  if (IsDoubleOperation(instruction.info())) return ComputeDoubles(instruction, a, b, c);
  return ComputeSingle(instruction.opcode, instruction.info().kind, instruction, a, b, c);
}

ComputeFunction ResolveCompute(const il::Instruction& instruction, DotOrder order) {
  if (IsDoubleOperation(instruction.info())) return &ComputeDoubles;
  // Has to come before the search below, which would find Dp3 and Dp4 in FrequentVector with the
  // default order. Other vector opcodes keep that order whatever is asked.
  if (order == DotOrder::FromLast && instruction.info().kind == il::OpcodeKind::Vector) {
    if (instruction.opcode == Dp4) return &DotFromLast<4>;
    if (instruction.opcode == Dp3) return &DotFromLast<3>;
  }
  for (const auto find : {FrequentEach::find, FrequentVector::find, FrequentScalar::find, FrequentWords::find}) {
    if (const ComputeFunction found = find(instruction.info())) return found;
  }
  return &ComputeInstruction;
}

}  // namespace vek::swrast
