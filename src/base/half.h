#pragma once

#include <bit>
#include <cstdint>

namespace vek {

/// Exact for every half value: signed zeros, subnormals, infinities and NaN.
constexpr float HalfToFloat(uint16_t half) {
  const uint32_t sign = uint32_t{half & 0x8000u} << 16;
  const uint32_t exponent = (half >> 10) & 0x1F;
  const uint32_t mantissa = half & 0x3FFu;
  if (exponent == 0)
    return std::bit_cast<float>(sign | std::bit_cast<uint32_t>(static_cast<float>(mantissa) * 0x1p-24f));
  const uint32_t rebiased = exponent == 0x1F ? 0xFF : exponent + (127 - 15);
  return std::bit_cast<float>(sign | rebiased << 23 | mantissa << 13);
}

enum class HalfRounding { Truncate, Nearest };

/// Magnitudes of 2^16 and above become infinity, and a NaN stays a NaN. `Nearest` breaks ties to even.
constexpr uint16_t FloatToHalf(float value, HalfRounding rounding = HalfRounding::Truncate) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const uint32_t sign = (bits >> 16) & 0x8000;
  const uint32_t magnitude = bits & 0x7FFFFFFF;
  const int exponent = static_cast<int>(magnitude >> 23) - (127 - 15);
  if (magnitude > 0x7F800000) return static_cast<uint16_t>(sign | 0x7E00);
  if (exponent >= 0x1F) return static_cast<uint16_t>(sign | 0x7C00);
  if (exponent < -10) return static_cast<uint16_t>(sign);

  const uint32_t mantissa = magnitude & 0x7FFFFF;
  const bool subnormal = exponent <= 0;
  const uint32_t wide = subnormal ? mantissa | 0x800000 : static_cast<uint32_t>(exponent) << 23 | mantissa;
  const int dropped = subnormal ? 14 - exponent : 13;
  const uint32_t bias = rounding == HalfRounding::Nearest ? (1u << (dropped - 1)) - 1 + ((wide >> dropped) & 1) : 0;
  return static_cast<uint16_t>(sign | (wide + bias) >> dropped);
}

/// The colour unit's conversion: the mantissa is truncated, what is too large for a half (infinity and NaN too)
/// becomes the largest finite magnitude, and a value below 2^-15 becomes 0.
constexpr uint16_t FloatToHalfFlushed(float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const uint32_t exponent = (bits >> 23) & 0xFF;
  const uint32_t sign = (bits >> 16) & 0x8000;
  if (exponent >= 143) return static_cast<uint16_t>(sign | 0x7FFF);
  if (exponent < 112) return 0;
  return static_cast<uint16_t>(sign | (exponent - 112) << 10 | (bits >> 13 & 0x3FF));
}

}  // namespace vek
