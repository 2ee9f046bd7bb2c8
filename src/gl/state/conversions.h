#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/vec4.h"
#include "vek/gl.h"

namespace vek::gl {

/// Toward zero. What does not fit saturates, and a NaN gives 0.
inline GLint TruncateToInt(double value) {
  using Limits = std::numeric_limits<GLint>;
  return std::isnan(value) ? 0 : static_cast<GLint>(std::clamp<double>(value, Limits::min(), Limits::max()));
}

/// To the nearest, halves away from zero.
inline GLint RoundToInt(double value) { return TruncateToInt(value + (value >= 0 ? 0.5 : -0.5)); }

/// An enum that came as a floating-point parameter.
inline GLenum TruncateToEnum(double value) { return static_cast<GLenum>(TruncateToInt(value)); }

/// Maps the whole range of integers to about [-1, 1].
inline float IntToColor(GLint value) {
  constexpr double kScale = std::bit_cast<float>(0x30000004u), kBias = std::bit_cast<float>(0x2F800004u);
  return static_cast<float>(value * kScale + kBias);
}

inline GLint ColorToInt(float value) { return TruncateToInt(std::floor(value * 2147482496.0)); }

/// A NaN gives `low`.
inline float ClampFloat(double value, float low, float high) {
  return static_cast<float>(value > low ? std::min<double>(value, high) : low);
}

/// How the values of one parameter pass between their integer and floating-point forms.
struct ParameterShape {
  /// 0 for a name that is no parameter.
  int count = 0;
  bool isColor = false;
};

inline constexpr ParameterShape kScalarShape = {1}, kColorShape = {4, true};

inline Vec4 ToFloats(const GLint* values, ParameterShape shape) {
  Vec4 result{};
  for (int i = 0; i < shape.count; ++i)
    result[i] = shape.isColor ? IntToColor(values[i]) : static_cast<float>(values[i]);
  return result;
}

/// Answers a query in the type of its output.
template <class T>
void WriteParameter(const float* values, ParameterShape shape, T* out) {
  for (int i = 0; out && i < shape.count; ++i) {
    if constexpr (std::is_floating_point_v<T>) {
      out[i] = values[i];
    } else {
      out[i] = shape.isColor ? ColorToInt(values[i]) : RoundToInt(values[i]);
    }
  }
}

}  // namespace vek::gl
