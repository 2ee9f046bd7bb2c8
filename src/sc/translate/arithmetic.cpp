/*
 * Turns one arithmetic IL instruction into IR operations on the instruction queue. A translator
 * object works out which channels are wanted, reads the sources, finds the opcode in a table built
 * at compile time, and runs either a single operation or a recipe. The recipe's value then goes
 * through the operand translator, which writes the destination. Matrix products, determinants,
 * transposes and conditional moves bypass the table, because they need matrix rows or the old
 * destination value. Recipes share no state except the queue and the strictness scope that is open
 * on it while they run.
 */
#include <numbers>

#include "sc/ir/flow_graph.h"
#include "sc/targets/target_compiler.h"
#include "sc/translate/recipes.h"

namespace vek::sc {
namespace {

using il::Opcode;
using il::Relation;

constexpr float kPi = std::numbers::pi_v<float>;

/// What a recipe works from: the lanes whose result is wanted, the instruction and its sources.
struct Work : Lanes {
  // A reference, so a Work must not outlive the instruction it describes.
  const il::Instruction& instruction;
  // A source the instruction does not have is 0.0f here, so building a Work needs no case for the
  // number of sources.
  Value a, b, c;

  /// The form of an operation that gives, for zero, what the instruction asks for.
  Op byZeroMode(Op floatMax, Op zero, Op infinity) const {
    // Any mode other than FloatMax and Zero falls through to the infinity form.
    const il::ZeroMode mode = il::ZeroControl::from(instruction.control).mode;
    return mode == il::ZeroMode::FloatMax ? floatMax : mode == il::ZeroMode::Zero ? zero : infinity;
  }
  Op reciprocalOp() const { return byZeroMode(Op::RECIP_CLAMP, Op::RECIP_FF, Op::RECIP_IEEE); }
  Op reciprocalRootOp() const { return byZeroMode(Op::RECIPSQRT_CLAMP, Op::RECIPSQRT_FF, Op::RECIPSQRT_IEEE); }
};

// Building blocks.

Value Log2(const Work& w, const Lanes& l, const Value& x) {
  // NONE marks the one mode that has no logarithm operation of its own and is put together from a
  // select.
  const Op op = w.byZeroMode(Op::LOG_CLAMP, Op::NONE, Op::LOG_IEEE);
  // The select compares x with zero: x = 0 gives 0, and any other x gives the clamped logarithm,
  // so what LOG_CLAMP makes of zero never reaches the result.
  return op == Op::NONE ? l.select(Relation::Equal, x, 0.0f, l.op(Op::LOG_CLAMP, {x})) : l.op(op, {x});
}

/// The multiply makes zero of anything times zero, so x to the power 0 is 1 for every x.
Value Power(const Lanes& l, const Value& x, const Value& y) {
  // Works as 2^(y * log2 x): 8 to the power 2 goes through 3 and 6 to 64.
  return l.op(Op::EXP, {l.mul(l.op(Op::LOG_IEEE, {x}), y)});
}

/// For a unit without SIN and COS: the angle is brought into [-pi, pi), where a Taylor series of eight terms is good to
/// 1e-6. The constants come in three vectors, so that they take three constant registers.
Value TrigonometricSeries(const Lanes& l, Op op, const Value& radians) {
  constexpr int kTerms = 8;
  // Shifts both the factorial and the power by one for the sine. For n = 1 the sine gets -1/3! =
  // -1/6 and the cosine -1/2! = -1/2.
  const int odd = op == Op::SIN ? 1 : 0;
  // (-1)^n / (2n + 1)! for the sine, (-1)^n / (2n)! for the cosine, the highest power's first.
  std::array<float, kTerms> coefficients{};
  for (int n = 0; n < kTerms; ++n) {
    // Kept in double because the largest factorial, 15! = 1307674368000, overflows a 32-bit int
    // but is exact in a double.
    double factorial = 1;
    for (int k = 2; k <= 2 * n + odd; ++k) factorial *= k;
    // Filled from the back, so that the term n = 0, which is 1, lands at index 7 and the summation
    // below can start at index 0.
    coefficients[kTerms - 1 - n] = static_cast<float>((n % 2 ? -1 : 1) / factorial);
  }
  const Value high = FloatLiterals(coefficients[0], coefficients[1], coefficients[2], coefficients[3]);
  const Value low = FloatLiterals(coefficients[4], coefficients[5], coefficients[6], coefficients[7]);
  // The first two constants turn radians into turns plus a half; the last two turn the fraction
  // back into radians around zero.
  const Value reduction = FloatLiterals(1 / (2 * kPi), 0.5f, 2 * kPi, -kPi);

  // Adding a half before taking the fraction and subtracting pi after it cancel out, leaving the
  // angle changed by whole turns only. For 3pi/2: 0.75 + 0.5 = 1.25, the fraction is 0.25, and the
  // angle becomes -pi/2, which has the same sine and cosine.
  const Value turns = l.op(Op::FRACT_V, {l.mad(radians, reduction[kX], reduction[kY])});
  const Value angle = l.mad(turns, reduction[kZ], reduction[kW]);
  const Value square = l.mul(angle, angle);
  Value sum = high[kX];
  // Horner's scheme in the square of the angle. Terms 1 to 3 come from the first vector and 4 to 7
  // from the second, so n = 5 reads low[1], which is coefficients[5].
  for (int n = 1; n < kTerms; ++n) sum = l.mad(sum, square, (n < 4 ? high : low)[n % 4]);
  // The sine has only odd powers, so one factor of the angle was left out of the sum and is put
  // back here.
  return odd ? l.mul(sum, angle) : sum;
}

// Takes radians whatever the target's own operations expect. If a target counts in whole turns,
// radiansPerUnit is 2pi and an angle of pi is passed as 0.5; where the unit is already the radian,
// the multiply is left out.
Value Trigonometric(const Lanes& l, Op op, const Value& radians) {
  if (l.graph().target().traits().expandsTrigonometry) return TrigonometricSeries(l, op, radians);
  const float radiansPerUnit = l.graph().target().scaleTrigArgument(1);
  return l.op(op, {radiansPerUnit == 1 ? radians : l.mul(radians, 1 / radiansPerUnit)});
}

/// The highest power's coefficient comes first.
Value Polynomial(const Lanes& l, const Value& x, std::initializer_list<Value> coefficients) {
  // Horner's scheme. The list must hold at least one coefficient, since the first is read
  // unconditionally. {2, 3, 4} at x = 10 gives 2, then 23, then 234.
  Value sum = *coefficients.begin();
  for (auto next = coefficients.begin() + 1; next != coefficients.end(); ++next) sum = l.mad(sum, x, *next);
  return sum;
}

/// Good to 1e-5.
Value ArcTangent(const Work& w) {
  const Value magnitude = w.a.absolute();
  // The series holds only up to 1, so a larger magnitude is replaced by its reciprocal and
  // corrected below with atan(m) = pi/2 - atan(1/m).
  const Value ratio = w.min(magnitude, w.reciprocal(magnitude));
  const Value small =
      w.mul(ratio, Polynomial(w, w.mul(ratio, ratio), {0.0208351f, -0.0851330f, 0.1801410f, -0.3302995f, 0.9998660f}));
  // The select tests against zero, hence the subtraction. For a = 2 the ratio is 0.5, small is
  // about 0.4636, and beyondOne = 1 picks 1.5708 - 0.4636 = 1.1071. At exactly 1 both choices are
  // pi/4.
  const Value beyondOne = w.add(magnitude, -1.0f);
  const Value angle = w.select(Relation::Greater, beyondOne, w.add(kPi / 2, -small), small);
  // The arctangent is odd, so the sign lost in taking the magnitude is restored here.
  return w.select(Relation::GreaterEqual, w.a, angle, -angle);
}

// Approximates acos(|x|) by sqrt(1 - |x|) times a polynomial in |x|, then uses acos(-x) = pi -
// acos(x) for negative input. At 0 the polynomial alone gives pi/2; at 1 the root makes the result
// 0, and at -1 it is therefore pi. The arcsine is derived from this result, so a change in
// precision here affects both.
Value ArcCosine(const Work& w) {
  const Value magnitude = w.a.absolute();
  const Value series = Polynomial(w, magnitude,
                                  {-0.0012624911f, 0.0066700901f, -0.0170881256f, 0.0308918810f, -0.0501743046f,
                                   0.0889789874f, -0.2145988016f, 1.5707963050f});
  const Value angle = w.mul(w.op(Op::SQRT, {w.add(1.0f, -magnitude)}), series);
  return w.select(Relation::GreaterEqual, w.a, angle, w.add(kPi, -angle));
}

// All four components count, so a vector meant to have three must carry zero in w.
Value Length(const Lanes& l, const Value& v) { return l.op(Op::SQRT, {l.single().dot4(v, v)}); }

// The x channel is a.y * b.z - a.z * b.y, and the others follow by rotation. The fourth swizzle
// letter makes w repeat z; both users in this code ask for xyz only.
Value Cross(const Lanes& l, const Value& a, const Value& b) {
  return l.mad(a.swizzled("yzxx"), b.swizzled("zxyy"), -l.mul(a.swizzled("zxyy"), b.swizzled("yzxx")));
}

/// The reciprocal is rounded down, so the first quotient is right or one too small.
Value UnsignedDivision(const Work& w, bool wantRemainder) {
  // For 9 / 3 the reciprocal is 1431655765, and the high half of its product with 9 is 2, one too
  // small. The remainder is then 9 - 6 = 3, which is not below the divisor and so reveals the
  // error.
  const Value quotient = w.op(Op::MULHI_UINT, {w.a, w.op(Op::RECIP_UINT, {w.b})});
  const Value remainder = w.op(Op::SUBi, {w.a, w.op(Op::MULLO_UINT, {quotient, w.b})});
  // True is all ones, which the next step uses in two ways: as a mask that keeps or drops the
  // divisor, and as -1, whose subtraction adds one. For 9 / 3 the remainder becomes 3 - 3 = 0 and
  // the quotient 2 + 1 = 3.
  const Value tooSmall = w.op(Op::SETGEui, {remainder, w.b});
  const Value exact = wantRemainder ? w.op(Op::SUBi, {remainder, w.op(Op::ANDi, {tooSmall, w.b})})
                                    : w.op(Op::SUBi, {quotient, tooSmall});
  // A zero divisor gives all ones, for the quotient and the remainder alike.
  const Value general = w.op(Op::CNDE_INT, {w.b, Value::integer(-1), exact});
  // Value numbering replaces the division by a known divisor with shifts and a multiply, and one by an unknown
  // divisor with the general result.
  const FlowGraph& graph = w.graph();
  // With either option off, nothing can be counted on to replace the placeholder operation, so the
  // general result is used directly.
  if (!graph.isOptionEnabled(Option::ValueNumbering) || !graph.isOptionEnabled(Option::SimplifyValues)) return general;
  return w.op(wantRemainder ? Op::UMOD_PREVN : Op::UDIV_PREVN, {w.a, w.b, general});
}

// Recipes that need more than a line.

Value Compare(const Work& w) {
  const auto control = il::CompareControl::from(w.instruction.control);
  // The select only compares with zero, so a comparison with a constant is made on the difference:
  // a > 0.5 with a = 0.75 becomes 0.25 > 0. A zero constant needs no add.
  return w.select(control.relation, control.constant() == 0 ? w.a : w.add(w.a, -control.constant()), w.b, w.c);
}

Value Tangent(const Work& w) {
  const Value sine = Trigonometric(w, Op::SIN, w.a);
  return w.mul(sine, w.reciprocal(Trigonometric(w, Op::COS, w.a)));
}

// The control decides whether w counts towards the length and what a zero length gives. The
// scaling itself covers every wanted channel: with three components measured, (3, 4, 0, w) becomes
// (0.6, 0.8, 0, w / 5).
Value Normalize(const Work& w) {
  const Lanes s = w.single();
  const bool four = il::ZeroControl::from(w.instruction.control).fourComponents;
  return w.mul(w.a, s.op(w.reciprocalRootOp(), {four ? s.dot4(w.a, w.a) : s.dot3(w.a, w.a)}));
}

// Computes a - 2(a.b)b, which is right for a unit b. For an unnormalized b the first term is
// multiplied by b.b, which avoids a division but leaves the result longer by that factor: a = (1,
// -1) and b = (0, 2) give (4, -4) + (0, 8) = (4, 4), four times the reflection (1, 1).
Value Reflect(const Work& w) {
  const Lanes s = w.single();
  const Value scaled = w.instruction.control & il::kReflectUnnormalized ? w.mul(w.a, s.dot4(w.b, w.b)) : w.a;
  return w.mad(s.mul(s.dot4(w.a, w.b), -2.0f), w.b, scaled);
}

// Reads only w and splits the power so that the result's x times 2^y equals its z. For 2.5 it
// gives 4, 0.5, about 5.657, and 1.
Value PartialExponential(const Work& w) {
  const Lanes s = w.single();
  const Value x = w.a[kW];
  return w.gather({s.op(Op::EXP, {s.floor(x)}), s.op(Op::FRACT_V, {x}), s.op(Op::EXP, {x}), 1.0f});
}

// Splits w into a power of two and a factor from 1 up to 2. For 10 the logarithm is about 3.32, so
// the exponent is 3, the factor 10 / 8 = 1.25, and the result (3, 1.25, 3.32, 1).
Value PartialLogarithm(const Work& w) {
  const Lanes s = w.single();
  const Value logarithm = Log2(w, s, w.a[kW]);
  const Value exponent = s.floor(logarithm);
  return w.gather({exponent, s.mul(w.a[kW], s.op(Op::EXP, {-exponent})), logarithm, 1.0f});
}

Value Lighting(const Work& w) {
  if (w.graph().target().traits().hasLitInstruction) return w.op(Op::LIT_V, {w.a, w.a, w.a});
  const Lanes s = w.single();
  // The bounds on the exponent apply only to this expansion; the target's own instruction gets the
  // source as it is.
  const Value shininess = s.min(s.max(w.a[kW], -128.0f), 128.0f);
  // Power goes through a logarithm, which has no value for a negative base, so the base is raised
  // to zero first.
  const Value specular = Power(s, s.max(w.a[kY], 0.0f), shininess);
  // With x at or below zero both middle components are zero, whatever the power gave. An input of
  // x = 0.5, y = 0.5, w = 2 gives (1, 0.5, 0.25, 1).
  return w.gather({1.0f, s.max(w.a[kX], 0.0f), s.select(Relation::Greater, w.a[kX], specular, 0.0f), 1.0f});
}

// The cosine goes to x and the sine to y. The zeros only fill up the vector, as ProducedChannels
// keeps z and w from being written.
Value SineAndCosine(const Work& w) {
  return w.gather(
      {Trigonometric(w.single(), Op::COS, w.a[kW]), Trigonometric(w.single(), Op::SIN, w.a[kW]), 0.0f, 0.0f});
}

/// The series give the sine and the cosine of half the angle.
Value SineAndCosineSeries(const Work& w) {
  const Lanes s = w.single();
  const Value square = s.mul(w.a[kW], w.a[kW]);
  // The coefficients come from the instruction's second and third sources and must already allow
  // for the halving: the sine's linear term, c.w, is 0.5 in an exact series.
  const Value sine = s.mul(Polynomial(s, square, {w.b[kX], w.b[kW], w.c[kX], w.c[kW]}), w.a[kW]);
  const Value cosine = Polynomial(s, square, {w.b[kY], w.b[kZ], w.c[kY], w.c[kZ]});
  const Value twice = s.add(sine, sine);
  // Uses the double-angle formulas cos = 1 - 2 sin^2 and sin = 2 sin cos. The cosine series'
  // constant term, c.z, stands in for the 1, so the cosine relies on it having that value.
  return w.gather({s.mad(-twice, sine, w.c[kZ]), s.mul(twice, cosine), 0.0f, 0.0f});
}

using Recipe = Value (*)(const Work&);

/// How an IL opcode becomes IR: by one operation on the same sources, or by a recipe.
struct Descriptor {
  Opcode opcode;
  // Stays NONE when a recipe is given; exactly one of the two is set.
  Op op = Op::NONE;
  Recipe recipe = nullptr;

  constexpr Descriptor(Opcode from, Op to) : opcode(from), op(to) {}
  // A lambda in the table must capture nothing, or it would not convert to this function pointer.
  constexpr Descriptor(Opcode from, Recipe by) : opcode(from), recipe(by) {}
};

// clang-format off
constexpr Descriptor kDescriptors[] = {
    {Opcode::Add, Op::ADD_V},
    {Opcode::Mul, Op::MUL_V},
    {Opcode::Mad, Op::MULADD_V},
    {Opcode::Max, Op::MAX_V},
    {Opcode::Min, Op::MIN_V},
    {Opcode::Dp3, Op::DOT3_V},
    {Opcode::Dp4, Op::DOT4_V},
    {Opcode::Frc, Op::FRACT_V},
    {Opcode::Flr, Op::FLOOR_V},         {Opcode::RoundNegInf, Op::FLOOR_V},
    {Opcode::Ceil, Op::CEIL},           {Opcode::RoundPlusInf, Op::CEIL},
    {Opcode::Trunc, Op::TRUNC_V},       {Opcode::RoundZero, Op::TRUNC_V},
    {Opcode::RoundNearest, Op::RNDNE},
    {Opcode::Exp, Op::EXP},             {Opcode::ExpVec, Op::EXP},
    {Opcode::Sqrt, Op::SQRT},           {Opcode::SqrtVec, Op::SQRT},
    {Opcode::LogVec, Op::LOG_IEEE},     {Opcode::RsqVec, Op::RECIPSQRT_IEEE},

    {Opcode::Mov,          [](const Work& w) { return w.a; }},
    {Opcode::InvariantMov, [](const Work& w) { return w.a; }},
    {Opcode::Abs,          [](const Work& w) { return w.a.absolute(); }},
    {Opcode::Sub,          [](const Work& w) { return w.add(w.a, -w.b); }},
    {Opcode::Div,          [](const Work& w) { return w.mul(w.a, w.op(w.reciprocalOp(), {w.b})); }},
    {Opcode::Mod,          [](const Work& w) { return w.mad(-w.op(Op::TRUNC_V, {w.mul(w.a, w.reciprocal(w.b))}), w.b, w.a); }},
    {Opcode::Clamp,        [](const Work& w) { return w.min(w.max(w.a, w.b), w.c); }},
    {Opcode::ClampColor,   [](const Work& w) { return w.saturate(w.a); }},
    {Opcode::Lrp,          [](const Work& w) { return w.mad(w.a, w.b, w.mad(-w.a, w.c, w.c)); }},
    {Opcode::Sgn,          [](const Work& w) { return w.sign(w.a); }},
    {Opcode::Rnd,          [](const Work& w) { return w.floor(w.add(w.a, 0.5f)); }},
    {Opcode::Mova,         [](const Work& w) { return w.floor(w.instruction.control & il::kMovaRounds ? w.add(w.a, 0.5f) : w.a); }},
    {Opcode::ReducePi,     [](const Work& w) { return w.mad(w.op(Op::FRACT_V, {w.mad(w.a, 1 / (2 * kPi), 0.5f)}), 2 * kPi, -kPi); }},
    {Opcode::Set,          [](const Work& w) { return w.compare(w.instruction.relation(), w.a, w.b); }},
    {Opcode::Cmp,          Compare},

    {Opcode::Rcp,    [](const Work& w) { return w.op(w.reciprocalOp(), {w.a}); }},
    {Opcode::Rsq,    [](const Work& w) { return w.op(w.reciprocalRootOp(), {w.a}); }},
    {Opcode::Log,    [](const Work& w) { return Log2(w, w, w.a); }},
    {Opcode::LogE,   [](const Work& w) { return w.mul(Log2(w, w, w.a), std::numbers::ln2_v<float>); }},
    {Opcode::ExpE,   [](const Work& w) { return w.op(Op::EXP, {w.mul(w.a, std::numbers::log2e_v<float>)}); }},
    {Opcode::Pow,    [](const Work& w) { return Power(w, w.a, w.b); }},
    {Opcode::Sin,    [](const Work& w) { return Trigonometric(w, Op::SIN, w.a); }},
    {Opcode::SinVec, [](const Work& w) { return Trigonometric(w, Op::SIN, w.a); }},
    {Opcode::Cos,    [](const Work& w) { return Trigonometric(w, Op::COS, w.a); }},
    {Opcode::CosVec, [](const Work& w) { return Trigonometric(w, Op::COS, w.a); }},
    {Opcode::Asin,   [](const Work& w) { return w.add(kPi / 2, -ArcCosine(w)); }},
    {Opcode::Acos,   ArcCosine},
    {Opcode::Atan,   ArcTangent},
    {Opcode::Tan,    Tangent},

    {Opcode::Dp2,         [](const Work& w) { return w.single().mad(w.a[kX], w.b[kX], w.single().mul(w.a[kY], w.b[kY])); }},
    {Opcode::Dp2Add,      [](const Work& w) { return w.single().mad(w.a[kX], w.b[kX], w.single().mad(w.a[kY], w.b[kY], w.c[kZ])); }},
    {Opcode::Crs,         [](const Work& w) { return Cross(w, w.a, w.b); }},
    {Opcode::Len,         [](const Work& w) { return Length(w, w.a); }},
    {Opcode::Dist,        [](const Work& w) { return Length(w, w.on(ChannelSet::all()).add(w.a, -w.b)); }},
    {Opcode::Dst,         [](const Work& w) { return w.gather({1.0f, w.on("y").mul(w.a, w.b), w.a, w.b}); }},
    {Opcode::FaceForward, [](const Work& w) { return w.select(Relation::Less, w.single().dot4(w.a, w.b), w.c, -w.c); }},
    {Opcode::Nrm,         Normalize},
    {Opcode::Reflect,     Reflect},
    {Opcode::ExpPart,     PartialExponential},
    {Opcode::LogPart,     PartialLogarithm},
    {Opcode::Lit,         Lighting},
    {Opcode::SinCos,      SineAndCosine},
    {Opcode::SinCosSeries, SineAndCosineSeries},
    {Opcode::Noise,       [](const Work& w) { return GradientNoise(w, il::NoiseDimensions(w.instruction.control), w.a); }},

    {Opcode::And, Op::ANDi},            {Opcode::IOr, Op::ORi},
    {Opcode::IXor, Op::XORi},           {Opcode::INot, Op::NOTi},
    {Opcode::IAdd, Op::ADDi},
    {Opcode::IMax, Op::MAXi},           {Opcode::UMax, Op::MAXui},
    {Opcode::IMin, Op::MINi},           {Opcode::UMin, Op::MINui},
    {Opcode::IMul, Op::MULLO_INT},      {Opcode::UMul, Op::MULLO_UINT},
    {Opcode::IMulHigh, Op::MULHI_INT},  {Opcode::UMulHigh, Op::MULHI_UINT},
    {Opcode::IShl, Op::LSHL_INT},
    {Opcode::IShr, Op::ASHR_INT},       {Opcode::UShr, Op::LSHR_INT},
    {Opcode::IEq, Op::SETEi},           {Opcode::INe, Op::SETNEi},
    {Opcode::IGe, Op::SETGEi},          {Opcode::UGe, Op::SETGEui},
    {Opcode::Eq, Op::SETE_DX10},        {Opcode::Ne, Op::SETNE_DX10},
    {Opcode::Ge, Op::SETGE_DX10},
    {Opcode::FToI, Op::FLT_TO_INT},     {Opcode::FToU, Op::FLT_TO_UINT},
    {Opcode::IToF, Op::INT_TO_FLT},     {Opcode::UToF, Op::UINT_TO_FLT},

    {Opcode::Lt,          [](const Work& w) { return w.op(Op::SETGT_DX10, {w.b, w.a}); }},
    {Opcode::ILt,         [](const Work& w) { return w.op(Op::SETGTi, {w.b, w.a}); }},
    {Opcode::ULt,         [](const Work& w) { return w.op(Op::SETGTui, {w.b, w.a}); }},
    {Opcode::INegate,     [](const Work& w) { return w.op(Op::SUBi, {Value::integer(0), w.a}); }},
    {Opcode::IMad,        [](const Work& w) { return w.op(Op::ADDi, {w.op(Op::MULLO_INT, {w.a, w.b}), w.c}); }},
    {Opcode::UMad,        [](const Work& w) { return w.op(Op::ADDi, {w.op(Op::MULLO_UINT, {w.a, w.b}), w.c}); }},
    {Opcode::UDiv,        [](const Work& w) { return UnsignedDivision(w, false); }},
    {Opcode::UMod,        [](const Work& w) { return UnsignedDivision(w, true); }},
    {Opcode::CmovLogical, [](const Work& w) { return w.op(Op::CNDE_INT, {w.a, w.c, w.b}); }},
};
// clang-format on

constexpr auto kDescriptorOf = [] {
  // Opcodes without a descriptor stay null, which the translator reports as unsupported. If an
  // opcode were listed twice, the later entry would win.
  std::array<const Descriptor*, il::kOpcodeLimit> table{};
  for (const Descriptor& descriptor : kDescriptors) table[static_cast<size_t>(descriptor.opcode)] = &descriptor;
  return table;
}();

/// Under strict float rules an instruction whose control field is set makes its products, minima and maxima, its
/// recipe's too, in their strict forms. The control of `nrm` speaks only of a zero length: its scaling multiply stays.
StrictForms StrictFormsOf(const Work& w) {
  return {.on = w.instruction.control != 0 && w.graph().context().isStrictFloat(),
          .keepsMultiply = w.instruction.opcode == Opcode::Nrm};
}

Value Apply(const Descriptor& descriptor, const Work& w) {
  // The scope covers what is queued until this function returns, so recipes need not know about
  // strictness. The sources were read before the call and the destination is written after it, so
  // neither falls under it.
  const InstructionQueue::FormScope forms(w.queue(), StrictFormsOf(w));
  if (descriptor.recipe) return descriptor.recipe(w);
  const Op op = descriptor.op;
  // The count comes from the instruction, so a table entry without a recipe needs an operation
  // with the same operands in the same order; swapped ones, as for less-than, need a recipe.
  const size_t count = w.instruction.sources().size();
  return count == 1 ? w.op(op, {w.a}) : count == 2 ? w.op(op, {w.a, w.b}) : w.op(op, {w.a, w.b, w.c});
}

// Channels outside this set are left unwritten even if the destination mask names them. A matrix
// product with three rows gives (1 << 3) - 1 = 7, that is xyz.
ChannelSet ProducedChannels(const il::Instruction& instruction) {
  switch (instruction.opcode) {
    case Opcode::Crs: return ChannelSet("xyz");
    case Opcode::SinCos:
    case Opcode::SinCosSeries: return ChannelSet("xy");
    case Opcode::Mmul: return ChannelSet::fromBits((1u << il::MatrixControl::from(instruction.control).rows()) - 1);
    default: return ChannelSet::all();
  }
}

// Translates one instruction. It keeps two sets of lanes: the channels both produced and written,
// so that no work is spent on others, and all four, for steps that need whole vectors whatever the
// mask says.
class Translator {
 public:
  Translator(InstructionQueue& queue, OperandTranslator& operands, const il::Instruction& instruction)
      : lanes_(queue, ProducedChannels(instruction) & ChannelSet::fromBits(instruction.dest.resultMask())),
        all_(queue, ChannelSet::all()),
        operands_(operands),
        instruction_(instruction) {}

  void run() {
    // A transpose writes four registers, so it does not fit the single write below.
    if (instruction_.opcode == Opcode::Transpose) return transpose();
    il::Dest dest = instruction_.dest;
    if (instruction_.opcode == Opcode::Cmov) {
      // conditionalMove applies the modifiers itself; leaving them on would have the write apply
      // them again, and to the kept components too.
      dest.saturate = false;
      dest.shift = il::Shift::None;
    }
    // With no channel to write, result() is not called, so no operations are queued for it and an
    // unsupported opcode raises no error.
    operands_.write(dest, lanes_.channels(), lanes_.channels().empty() ? 0.0f : result());
  }

 private:
  // The matrix is the last source, which suits the product, where a vector precedes it, as well as
  // the determinant and the transpose.
  Value row(int i) { return operands_.read(instruction_.sources().back(), all_.channels(), il::DataType::Float, i); }

  Value source(size_t i) {
    const il::OpcodeInfo& info = instruction_.info();
    if (i >= info.sourceCount) return 0.0f;
    const auto read = [&](ChannelSet positions) {
      return operands_.read(instruction_.source[i], positions, info.sourceType);
    };
    // A scalar instruction takes its operand from the w position, and the value passed on has that
    // one channel only.
    if (info.kind == il::OpcodeKind::Scalar) return read(ChannelSet::only(kW))[kW];
    // Lanewise instructions need just the channels they write. Others mix channels: a dot product
    // written to x alone still reads the whole vector.
    return read(info.kind == il::OpcodeKind::Lanewise ? lanes_.channels() : all_.channels());
  }

  Value result() {
    switch (instruction_.opcode) {
      case Opcode::Mmul: return matrixProduct();
      case Opcode::Det: return determinant();
      case Opcode::Cmov: return conditionalMove();
      default: break;
    }
    const Descriptor* descriptor = kDescriptorOf[static_cast<size_t>(instruction_.opcode)];
    // The descriptor is dereferenced below, so this relies on raiseError not returning.
    if (!descriptor) lanes_.graph().context().raiseError(CompileError::UnsupportedOperation);
    // A scalar operation is issued once, in one lane, and its result serves all the written
    // channels.
    const bool scalar = instruction_.info().kind == il::OpcodeKind::Scalar;
    return Apply(*descriptor, {scalar ? lanes_.single() : lanes_, instruction_, source(0), source(1), source(2)});
  }

  /// The destination's modifiers do not touch a component that stays.
  Value conditionalMove() {
    const Value test = source(0);
    Value moved = source(1);
    const il::Dest& dest = instruction_.dest;
    // The shift comes before the saturation: with a doubling shift 0.75 becomes 1.5 and then 1,
    // while the other order would leave 1.5.
    if (dest.shift != il::Shift::None) moved = lanes_.mul(moved, ShiftFactor(dest.shift));
    if (dest.saturate) moved = lanes_.op(Op::MIN_V, {lanes_.op(Op::MAX_V, {moved, 0.0f}), 1.0f});
    // Where the test is zero the destination's present value is read back and written again
    // unchanged.
    return lanes_.select(Relation::NotEqual, test, moved, operands_.read(instruction_.dest.reg, lanes_.channels()));
  }

  Value matrixProduct() {
    const Op dot = il::MatrixControl::from(instruction_.control).rowLength() == 4 ? Op::DOT4_V : Op::DOT3_V;
    // The product is collected in a new register because the destination may also hold the vector
    // or a row that is still to be read.
    const Value vector = source(0), product = lanes_.queue().newRegister();
    // Channel c is the dot product with row c, so a mask of yw reads only rows 1 and 3.
    for (int c : lanes_.channels()) lanes_.queue().add(dot, product, ChannelSet::only(c), {vector, row(c)});
    return product;
  }

  /// Expands along the first row; each minor is a triple product.
  Value determinant() {
    const std::array rows{row(0), row(1), row(2), row(3)};
    // Takes the three columns that remain; the fourth letter is filler that neither the
    // three-component dot nor the xyz cross product uses.
    const auto minor = [&](std::string_view columns) {
      return all_.single().dot3(rows[1].swizzled(columns),
                                Cross(all_.on("xyz"), rows[2].swizzled(columns), rows[3].swizzled(columns)));
    };
    // The signs alternate along the row. For the identity matrix only the first product remains, 1
    // * 1.
    return lanes_.dot4(rows[0], all_.gather({minor("yzww"), -minor("xzww"), minor("xyww"), -minor("xyzz")}));
  }

  void transpose() {
    // All rows are copied before the first write, since the destination may be the very registers
    // the matrix is read from.
    const auto copy = [&](int i) { return all_.op(Op::MOV_V, {row(i)}); };
    const std::array rows{copy(0), copy(1), copy(2), copy(3)};
    for (int i = 0; i < kChannels; ++i) {
      // Result row i takes component i of each source row, and the last argument selects the
      // destination register in the same way as for reading.
      operands_.write(instruction_.dest, all_.channels(), all_.gather({rows[0][i], rows[1][i], rows[2][i], rows[3][i]}),
                      i);
    }
  }

  Lanes lanes_;
  Lanes all_;
  OperandTranslator& operands_;
  const il::Instruction& instruction_;
};

}  // namespace

// The translator holds references to all three arguments and lives only for this call.
void TranslateArithmetic(InstructionQueue& queue, OperandTranslator& operands, const il::Instruction& instruction) {
  Translator(queue, operands, instruction).run();
}

}  // namespace vek::sc
