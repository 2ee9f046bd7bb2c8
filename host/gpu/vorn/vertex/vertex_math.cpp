/*
 * Computes the results of vertex instructions for one vertex, with no state of its own.
 * VectorValue works on four channels, mostly by applying one small function to each. MathValue and
 * MathVector share the math operations: each passes on to the other those it does not compute, and
 * as the two sets do not overlap, a call is passed on at most once. Predicate operations return
 * counters, which the caller turns into predicate bits.
 */
#include "gpu/vorn/vertex/vertex_math.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace vek::gpu::vorn {
namespace {

using vek::vorn::vertex::MathOp;
using vek::vorn::vertex::VectorOp;

float Flag(bool holds) { return holds ? 1.0f : 0.0f; }

// Calls the function with the channel numbers 0 to 3 and gathers the results in that order.
template <class Each>
Channels PerChannel(Each each) {
  return {each(0), each(1), each(2), each(3)};
}

/// A predicate push keeps a vertex running where it ran and its condition holds, and counts one more level off
/// everywhere else.
template <class Relation>
Channels Push(const Channels& counter, const Channels& b, Relation holds) {
  // A counter of 0 stays 0 if the condition holds and becomes 1 if it fails. A counter of 2
  // becomes 3 whatever the condition, so code nested in a part that is off stays off, and
  // PredSetPop takes one level away again.
  return PerChannel([&](unsigned c) { return counter[c] == 0 && holds(b[c]) ? 0.0f : counter[c] + 1; });
}

}  // namespace

Channels VectorValue(VectorOp op, const Channels& a, const Channels& b, const Channels& c, const Channels& previous) {
  // Hands each function the three sources and the old destination value of one channel; the
  // functions leave unused ones unnamed.
  const auto each = [&](auto f) { return PerChannel([&](unsigned i) { return f(a[i], b[i], c[i], previous[i]); }); };
  switch (op) {
    // Returns the old value, so writing the result back changes nothing unless the destination
    // clamps.
    case VectorOp::Nop: return previous;
    case VectorOp::Dot4: {
      const float sum = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
      return {sum, sum, sum, sum};
    }
    case VectorOp::Mul: return each([](float x, float y, float, float) { return x * y; });
    case VectorOp::Add: return each([](float x, float y, float, float) { return x + y; });
    case VectorOp::MulAdd: return each([](float x, float y, float z, float) { return x * y + z; });
    // Builds a distance vector: with d*d in y and z of the first source and 1/d in y and w of the
    // second, the result is (1, d, d*d, 1/d).
    case VectorOp::Dst: return {1.0f, a[1] * b[1], a[2], b[3]};
    // Floor rounds down for negative values too, so -0.25 gives 0.75 and not -0.25.
    case VectorOp::Fract: return each([](float x, float, float, float) { return x - std::floor(x); });
    // std::max and std::min return their first argument when the comparison fails, so if either
    // operand is a NaN the result is x.
    case VectorOp::Max: return each([](float x, float y, float, float) { return std::max(x, y); });
    case VectorOp::Min: return each([](float x, float y, float, float) { return std::min(x, y); });
    // Comparisons with a NaN are false, so these give 0 for one, except SetNe, which gives 1.
    case VectorOp::SetGe: return each([](float x, float y, float, float) { return Flag(x >= y); });
    case VectorOp::SetLt: return each([](float x, float y, float, float) { return Flag(x < y); });
    case VectorOp::SetE: return each([](float x, float y, float, float) { return Flag(x == y); });
    case VectorOp::SetNe: return each([](float x, float y, float, float) { return Flag(x != y); });
    // Where the condition fails the destination keeps its value. The CndE group below takes the
    // third source there instead.
    case VectorOp::CmovEq: return each([](float x, float y, float, float p) { return x == 0 ? y : p; });
    case VectorOp::CmovGt: return each([](float x, float y, float, float p) { return x > 0 ? y : p; });
    case VectorOp::CmovGe: return each([](float x, float y, float, float p) { return x >= 0 ? y : p; });
    case VectorOp::CmovNe: return each([](float x, float y, float, float p) { return x != 0 ? y : p; });
    case VectorOp::CndE: return each([](float x, float y, float z, float) { return x == 0 ? y : z; });
    case VectorOp::CndGt: return each([](float x, float y, float z, float) { return x > 0 ? y : z; });
    case VectorOp::CndGe: return each([](float x, float y, float z, float) { return x >= 0 ? y : z; });
    case VectorOp::PredSetEPush: return Push(a, b, [](float x) { return x == 0; });
    case VectorOp::PredSetGtPush: return Push(a, b, [](float x) { return x > 0; });
    case VectorOp::PredSetGePush: return Push(a, b, [](float x) { return x >= 0; });
    case VectorOp::PredSetNePush: return Push(a, b, [](float x) { return x != 0; });
    case VectorOp::MovaFloor:
    case VectorOp::MovaRound: break;  // The core writes the address register itself.
  }
  return previous;
}

float MathValue(MathOp op, float a, float b) {
  switch (op) {
    case MathOp::ExpE: return std::exp(a);
    case MathOp::Pow: return std::pow(a, b);
    // A zero of either sign gives the largest finite float instead of an infinity. The Fixed forms
    // give 0 for it.
    case MathOp::Recip: return a == 0 ? FLT_MAX : 1 / a;
    case MathOp::RecipFixed: return a == 0 ? 0.0f : 1 / a;
    // The root is taken of the magnitude, so -4 gives 0.5 and not a NaN.
    case MathOp::RecipSqrt: return a == 0 ? FLT_MAX : 1 / std::sqrt(std::fabs(a));
    case MathOp::RecipSqrtFixed: return a == 0 ? 0.0f : 1 / std::sqrt(std::fabs(a));
    case MathOp::Mul: return a * b;
    case MathOp::Exp: return std::exp2(a);
    // Also works on the magnitude: -8 gives 3. Zero gives the lowest finite float instead of minus
    // infinity.
    case MathOp::Log: return a == 0 ? -FLT_MAX : std::log2(std::fabs(a));
    case MathOp::Sin: return std::sin(a);
    case MathOp::Cos: return std::cos(a);
    // The flags are inverted because a counter of 0 means that the vertex runs: an operand of 0
    // gives 0 here.
    case MathOp::PredSetE: return Flag(a != 0);
    // Written as a negated comparison so that a NaN gives 1 and turns the vertex off; a <= 0 would
    // give 0.
    case MathOp::PredSetGt: return Flag(!(a > 0));
    case MathOp::PredSetGe: return Flag(!(a >= 0));
    case MathOp::PredSetNe: return Flag(a == 0);
    // Too large for a pop to count down: FLT_MAX - 1 rounds back to FLT_MAX, so the vertex stays
    // off until another predicate operation replaces the counter.
    case MathOp::PredSetClear: return FLT_MAX;
    // Swaps 0 and 1, as an else does. A deeper counter such as 3 is kept, because an enclosing
    // level has turned that vertex off.
    case MathOp::PredSetInvert: return a == 0 ? 1.0f : a == 1 ? 0.0f : a;
    // Takes one level off and stops at 0: 3 gives 2, and both 1 and 0 give 0.
    case MathOp::PredSetPop: return a <= 1 ? 0.0f : a - 1;
    case MathOp::PredSetRestore: return a;
    // These have a different value in each channel; a caller that wants a single one gets the
    // first.
    case MathOp::ExpPart:
    case MathOp::LogPart:
    case MathOp::Lit: return MathVector(op, a, b, 0)[0];
  }
  return 0;
}

Channels MathVector(MathOp op, float x, float y, float exponent) {
  switch (op) {
    // For x = 2.5 this gives 2^2 = 4, the fraction 0.5, the full 2^2.5 of about 5.66, and 1.
    case MathOp::ExpPart: {
      const float whole = std::floor(x);
      return {std::exp2(whole), x - whole, std::exp2(x), 1.0f};
    }
    // Splits the magnitude into exponent and mantissa: 10 gives the exponent 3, the mantissa 10 /
    // 8 = 1.25, and the full logarithm of about 3.32.
    case MathOp::LogPart: {
      const float magnitude = std::fabs(x);
      const float whole = std::logb(magnitude);
      return {whole, magnitude / std::exp2(whole), std::log2(magnitude), 1.0f};
    }
    case MathOp::Lit: {
      // A negative base would give a NaN for fractional exponents, so it is raised to 0 first. The
      // power counts only where x is above 0: x = 0.5, y = 0.5 and exponent 2 give (1, 0.5, 0.25,
      // 1).
      const float specular = std::pow(std::max(y, 0.0f), std::clamp(exponent, -128.0f, 128.0f));
      return {1.0f, std::max(x, 0.0f), x > 0 ? specular : 0.0f, 1.0f};
    }
    default: {
      const float value = MathValue(op, x, y);
      return {value, value, value, value};
    }
  }
}

}  // namespace vek::gpu::vorn
