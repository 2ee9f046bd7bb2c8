#pragma once

#include <optional>

#include "context/state/enum_table.h"
#include "context/state/face.h"
#include "hw/entries/render_state_entries.h"

namespace vek::gl {

// The values that the state commands accept, in the order of the hardware layer's codes.

inline constexpr auto kCompareFunctions = context::MakeEnumTable<hw::HwCompare>(
    GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS);

inline constexpr auto kStencilOps = context::MakeEnumTable<hw::HwStencilOp>(
    GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP);

inline constexpr auto kBlendFactors = context::MakeEnumTable<hw::HwBlendFactor>(
    GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA,
    GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA_SATURATE, GL_CONSTANT_COLOR,
    GL_ONE_MINUS_CONSTANT_COLOR, GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA);

inline constexpr auto kPolygonModes = context::MakeEnumTable<hw::HwPolygonMode>(GL_POINT, GL_LINE, GL_FILL);
inline constexpr auto kCullModes = context::MakeEnumTable<hw::HwCullMode>(GL_FRONT, GL_BACK, GL_FRONT_AND_BACK);

/// A blend equation that is no GL enum: the sum, not clamped.
inline constexpr GLenum kUnclampedAddEquation = 0x129000;

/// The equations that glBlendEquation accepts; the hardware layer's other codes have no GL enum.
constexpr std::optional<hw::HwBlendEquation> FindBlendEquation(GLenum equation) {
  switch (equation) {
    case GL_FUNC_ADD: return hw::HwBlendEquation::Add;
    case kUnclampedAddEquation: return hw::HwBlendEquation::AddUnclamped;
    case GL_FUNC_SUBTRACT: return hw::HwBlendEquation::Subtract;
    case GL_FUNC_REVERSE_SUBTRACT: return hw::HwBlendEquation::ReverseSubtract;
    case GL_MIN: return hw::HwBlendEquation::Min;
    case GL_MAX: return hw::HwBlendEquation::Max;
    default: return std::nullopt;
  }
}

constexpr hw::HwFace ToHwFace(context::Face face) {
  return face == context::kFront ? hw::HwFace::Front : hw::HwFace::Back;
}

}  // namespace vek::gl
