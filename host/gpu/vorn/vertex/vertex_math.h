#pragma once

#include <array>

#include "hw/chip/vorn/vertex_code.h"

/// The arithmetic of the Vorn vertex unit, one vertex at a time. docs/gpu.md lists it.
namespace vek::gpu::vorn {

using Channels = std::array<float, 4>;

/// Clamps to [0, 1]; a NaN becomes 0.
inline float Saturate(float x) { return x > 0 ? (x < 1 ? x : 1.0f) : 0.0f; }

/// A vector operation of three sources. `previous` is what the destination held, which a conditional move keeps
/// where its condition fails.
Channels VectorValue(vek::vorn::vertex::VectorOp op, const Channels& a, const Channels& b, const Channels& c,
                     const Channels& previous);

/// A math operation of its two operands, one value for every channel; for the three that give a vector (the parts
/// of EXP and LOG, and LIT) see `MathVector`.
float MathValue(vek::vorn::vertex::MathOp op, float a, float b);

/// True for the math operations whose channels differ.
constexpr bool GivesVector(vek::vorn::vertex::MathOp op) {
  using enum vek::vorn::vertex::MathOp;
  return op == ExpPart || op == LogPart || op == Lit;
}

/// EXP's and LOG's parts take one operand; LIT takes x, y and the exponent.
Channels MathVector(vek::vorn::vertex::MathOp op, float x, float y, float exponent);

/// The predicate operations give a counter: 0 where the vertex runs.
constexpr bool IsPredicateSet(vek::vorn::vertex::MathOp op) { return op >= vek::vorn::vertex::MathOp::PredSetE; }
constexpr bool IsPredicatePush(vek::vorn::vertex::VectorOp op) {
  using enum vek::vorn::vertex::VectorOp;
  return op == PredSetEPush || op == PredSetGtPush || op == PredSetGePush || op == PredSetNePush;
}

}  // namespace vek::gpu::vorn
