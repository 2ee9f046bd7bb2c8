// Exponentials, logarithms, roots, trigonometry, lighting and rounding. The functions of the w component give their
// one value to every written component.
#include <cfloat>
#include <cmath>

#include "jit/interp/lane_access.h"

namespace vek::jit::interp {
namespace {

using il::Opcode;

constexpr float kPi = 3.14159265f;

// The mode indexes the table directly, so it must lie in 0 to 3. The logarithms flip the sign bit
// of the value they get from here.
uint32_t AtZero(const IlInstruction& instruction) {
  constexpr uint32_t kValues[] = {0x7F7FFFFF, 0, 0x7F800000, 0x7F800000};
  return kValues[static_cast<unsigned>(il::ZeroControl::from(instruction.control).mode)];
}

/// Base-2 logarithm: of a zero, minus the zero value; without the float mode, of the magnitude.
uint32_t Log2(const IlInterpreter& in, const IlInstruction& ins, uint32_t bits) {
  // Must come before the sign test, because IsZero also accepts -0.0, whose sign bit would
  // otherwise lead to NaN in the float mode.
  if (IsZero(bits)) return AtZero(ins) ^ 0x80000000;
  if (FloatMode(in)) {
    // An all-ones exponent covers both infinities and NaN, so even plus infinity gives NaN in this
    // mode.
    if ((bits & 0x7F800000) == 0x7F800000 || (bits >> 31)) return kDefaultNan;
    return B(std::log2(F(bits)));
  }
  // For example, -8 gives 3.
  return B(std::log2(std::fabs(F(bits))));
}

/// The w place of the first source (and of the second), per lane.
template <class Op>
IlFlow Scalar(IlInterpreter& in, const IlInstruction& ins, Op op) {
  const SourceValues a = FetchSource(in, ins, 0);
  // Stays zero for one-source opcodes, so op can take two operands in every case.
  SourceValues b{};
  if (ins.sourceCount > 1) b = FetchSource(in, ins, 1);
  // Uniform calls this for the first component in write mode and reuses the result for the others;
  // if no component is in that mode, nothing is computed.
  return Uniform(in, ins, [&] {
    Lanes out;
    for (unsigned l = 0; l < kLanes; ++l) out[l] = op(a[3][l], b[3][l]);
    return out;
  });
}

template <class Op>
IlFlow Componentwise(IlInterpreter& in, const IlInstruction& ins, Op op) {
  return Lanewise<1>(in, ins, [&](uint32_t a, uint32_t, uint32_t) { return op(a); });
}

// Both zeros take the AtZero value, so the sign of -0.0 is lost here.
uint32_t OneOver(const IlInstruction& ins, uint32_t s) { return IsZero(s) ? AtZero(ins) : B(1.0f / F(s)); }
uint32_t OneOverRoot(const IlInstruction& ins, uint32_t s) {
  return IsZero(s) ? AtZero(ins) : B(1.0f / std::sqrt(F(s)));
}
uint32_t Root(uint32_t s) {
  // Returns -0.0 unchanged; the sign test below would turn it into NaN.
  if (IsZero(s)) return s;
  return (s >> 31) || IsNan(s) ? kDefaultNan : B(std::sqrt(F(s)));
}

// The one switch behind both the scalar and the componentwise handlers. Only Pow reads t. A new
// opcode needs a case here and a place in one of the lists in InstallTranscendentalHandlers;
// without the case it yields 0.
uint32_t Transcendental(const IlInterpreter& in, const IlInstruction& ins, uint32_t s, uint32_t t) {
  switch (ins.opcode) {
    case Opcode::Exp:
    case Opcode::ExpVec: return B(std::exp2(F(s)));
    case Opcode::ExpE: return B(std::exp(F(s)));
    case Opcode::Log:
    case Opcode::LogVec: return Log2(in, ins, s);
    case Opcode::LogE:
      // Unlike Log2, this ignores the float mode: a negative input is NaN in either mode.
      if (IsZero(s)) return AtZero(ins) ^ 0x80000000;
      return IsNegative(s) ? kDefaultNan : B(std::log(F(s)));
    // A negative base gives 0 whatever the exponent. A base of -0.0 doesn't count as negative and
    // reaches pow.
    case Opcode::Pow: return IsNegative(s) ? 0 : B(std::pow(F(s), F(t)));
    case Opcode::Rcp: return OneOver(ins, s);
    case Opcode::Rsq: return OneOverRoot(ins, s);
    case Opcode::RsqVec:
      // The control field plays no part here, unlike in Rsq: zero becomes an infinity of the same
      // sign.
      if (IsZero(s)) return (s & 0x80000000) | 0x7F800000;
      if (IsNan(s)) return (s & 0x80000000) | 0x7F800000;
      return (s >> 31) ? kDefaultNan : B(1.0f / std::sqrt(F(s)));
    case Opcode::Sqrt:
    case Opcode::SqrtVec: return Root(s);
    case Opcode::Acos: return B(std::acos(F(s)));
    case Opcode::Asin: return B(std::asin(F(s)));
    case Opcode::Atan: return B(std::atan(F(s)));
    case Opcode::Cos:
    case Opcode::CosVec: return B(std::cos(F(s)));
    case Opcode::Sin:
    case Opcode::SinVec: return B(std::sin(F(s)));
    case Opcode::Tan: return B(std::tan(F(s)));
    case Opcode::Flr:
    case Opcode::RoundNegInf: return B(std::floor(F(s)));
    case Opcode::Ceil:
    case Opcode::RoundPlusInf: return B(std::ceil(F(s)));
    // Measured from the floor, so -0.25 gives 0.75 and not -0.25.
    case Opcode::Frc: return B(F(s) - std::floor(F(s)));
    case Opcode::Trunc:
    // Adding 0.0f turns a -0.0 result, such as that of -0.5, into plain 0.0.
    case Opcode::RoundZero: return B(std::trunc(F(s)) + 0.0f);
    // Halves go up: 2.5 gives 3 and -2.5 gives -2. RoundNearest gives 2 and -2 under the default
    // rounding mode, which nearbyint follows.
    case Opcode::Rnd: return B(std::floor(F(s) + 0.5f));
    // Half to even, as the IL defines it.
    case Opcode::RoundNearest: return B(std::nearbyint(F(s)));
    case Opcode::ReducePi: {
      // Counts whole turns, shifted by half a turn so that the result is centred on zero. For
      // 3π/2, turn is 0.75 + 0.5 = 1.25; the fraction 0.25 times 2π, less π, gives -π/2, the same
      // angle within -π to π.
      const float turn = F(s) * 0.15915494f + 0.5f;
      return B((turn - std::floor(turn)) * 6.2831855f - kPi);
    }
    default: return 0;
  }
}

IlFlow ScalarFunction(IlInterpreter& in, const IlInstruction& ins) {
  return Scalar(in, ins, [&](uint32_t s, uint32_t t) { return Transcendental(in, ins, s, t); });
}
IlFlow ComponentFunction(IlInterpreter& in, const IlInstruction& ins) {
  // Each component is computed from its own place in the source, and t is a fixed 0, so Pow can't
  // be routed through here.
  return Componentwise(in, ins, [&](uint32_t a) { return Transcendental(in, ins, a, 0); });
}

/// Gives each written component its own function of the w place.
template <class Op>
IlFlow PerComponent(IlInterpreter& in, const IlInstruction& ins, Op op) {
  const SourceValues a = FetchSource(in, ins, 0);
  // A single empty lane drops the whole component and leaves the destination as it was, so op
  // should decide on c alone, never on the lane's value.
  return StoreComponents(in, ins, [&](unsigned c) -> std::optional<Lanes> {
    Lanes out;
    for (unsigned l = 0; l < kLanes; ++l) {
      const std::optional<uint32_t> value = op(c, a[3][l]);
      if (!value) return std::nullopt;
      out[l] = *value;
    }
    return out;
  });
}

// For w = 2.5 the components are 4, 0.5, about 5.657 and 1: x times 2 to the power y equals z.
IlFlow ExpPart(IlInterpreter& in, const IlInstruction& ins) {
  return PerComponent(in, ins, [](unsigned c, uint32_t s) -> std::optional<uint32_t> {
    const float floor = std::floor(F(s));
    switch (c) {
      case 0: return B(std::exp2(floor));
      case 1: return B(F(s) - floor);
      case 2: return B(std::exp2(F(s)));
      default: return kOneBits;
    }
  });
}

// Splits w into exponent and mantissa: 10 gives x = 3, y = 10 / 8 = 1.25 and z of about 3.32.
// Negative input gives 0 in x and y, while z follows Log2 and so depends on the float mode.
IlFlow LogPart(IlInterpreter& in, const IlInstruction& ins) {
  return PerComponent(in, ins, [&](unsigned c, uint32_t s) -> std::optional<uint32_t> {
    const uint32_t log = Log2(in, ins, s);
    // Computed even for zero, where the cases below choose another value and never use it.
    const float exponent = std::logb(F(s));
    switch (c) {
      case 0: return IsNegative(s) ? 0 : IsZero(s) ? AtZero(ins) ^ 0x80000000 : B(exponent);
      case 1: return IsNegative(s) ? 0 : IsZero(s) ? kOneBits : B(F(s) / std::exp2(exponent));
      case 2: return log;
      default: return kOneBits;
    }
  });
}

IlFlow SinCos(IlInterpreter& in, const IlInstruction& ins) {
  return PerComponent(in, ins, [](unsigned c, uint32_t s) -> std::optional<uint32_t> {
    // z and w keep their old values even when their mode is Write.
    if (c > 1) return std::nullopt;
    return c == 0 ? B(std::cos(F(s))) : B(std::sin(F(s)));
  });
}

// The program supplies the polynomial coefficients in its second and third sources. Both series
// run on x squared, and the final step applies the double-angle formulas, cos 2t = 1 - 2 sin² t
// and sin 2t = 2 sin t cos t, with the z of e standing for the 1. The coefficients must therefore
// describe half the wanted angle.
IlFlow SinCosSeries(IlInterpreter& in, const IlInstruction& ins) {
  const SourceValues a = FetchSource(in, ins, 0), b = FetchSource(in, ins, 1), e = FetchSource(in, ins, 2);
  return StoreComponents(in, ins, [&](unsigned c) -> std::optional<Lanes> {
    if (c > 1) return std::nullopt;
    Lanes out;
    for (unsigned l = 0; l < kLanes; ++l) {
      const float x = F(a[3][l]), q = x * x;
      const auto at = [&](const SourceValues& v, unsigned k) { return F(v[k][l]); };
      // Nested form of b.x·x⁷ + b.w·x⁵ + e.x·x³ + e.w·x; the cosine below has the even powers from
      // x⁶ down to the constant e.z.
      const float sine = (((q * at(b, 0) + at(b, 3)) * q + at(e, 0)) * q + at(e, 3)) * x;
      const float cosine = ((q * at(b, 1) + at(b, 2)) * q + at(e, 1)) * q + at(e, 2);
      out[l] = c == 0 ? B(at(e, 2) - (sine * sine + sine * sine)) : B(2 * sine * cosine);
    }
    return out;
  });
}

// For x = 0.5, y = 0.5 and w = 2 the result is 1, 0.5, 0.25, 1. All sources are read before
// anything is stored, so the destination may be the source register.
IlFlow Lit(IlInterpreter& in, const IlInstruction& ins) {
  const SourceValues a = FetchSource(in, ins, 0);
  return StoreComponents(in, ins, [&](unsigned c) -> std::optional<Lanes> {
    Lanes out;
    for (unsigned l = 0; l < kLanes; ++l) {
      const float x = F(a[0][l]), y = F(a[1][l]), w = F(a[3][l]);
      if (c == 0 || c == 3) {
        out[l] = kOneBits;
      } else if (c == 1) {
        out[l] = IsNegative(a[0][l]) ? 0 : a[0][l];
      } else {
        const float power = w < -128.0f ? -128.0f : w > 128.0f ? 128.0f : w;
        // The third component depends on x as well: it is 0 unless x is positive. A negative y
        // counts as 0, and pow then gives 1 if the exponent is 0.
        out[l] = x > 0 ? B(std::pow(y > 0 ? y : 0.0f, power)) : 0;
      }
    }
    return out;
  });
}

}  // namespace

void InstallTranscendentalHandlers(IlInterpreter& interpreter) {
  const auto set = [&](Opcode opcode, IlHandler handler) {
    interpreter.handlers[static_cast<unsigned>(opcode)] = handler;
  };
  // These read only the w place. The list an opcode stands in, not its case in Transcendental,
  // decides this: Exp and ExpVec share one case.
  for (Opcode opcode : {Opcode::Exp, Opcode::ExpE, Opcode::Log, Opcode::LogE, Opcode::Pow, Opcode::Rcp, Opcode::Rsq,
                        Opcode::Sqrt, Opcode::Acos, Opcode::Asin, Opcode::Atan, Opcode::Cos, Opcode::Sin, Opcode::Tan})
    set(opcode, ScalarFunction);
  for (Opcode opcode : {Opcode::ExpVec, Opcode::LogVec, Opcode::RsqVec, Opcode::SqrtVec, Opcode::SinVec, Opcode::CosVec,
                        Opcode::Flr, Opcode::Ceil, Opcode::Frc, Opcode::Trunc, Opcode::Rnd, Opcode::RoundNearest,
                        Opcode::RoundNegInf, Opcode::RoundPlusInf, Opcode::RoundZero, Opcode::ReducePi})
    set(opcode, ComponentFunction);
  set(Opcode::ExpPart, ExpPart);
  set(Opcode::LogPart, LogPart);
  set(Opcode::SinCos, SinCos);
  set(Opcode::SinCosSeries, SinCosSeries);
  set(Opcode::Lit, Lit);
}

}  // namespace vek::jit::interp
