#pragma once

#include <cmath>

namespace vek::swrast {

/// The sRGB transfer curve, for the red, green and blue channels of sRGB textures and of framebuffer writes with
/// GL_FRAMEBUFFER_SRGB_EXT on; alpha stays linear.
inline float DecodeSrgb(float value) {
  return value <= 0.04045f ? value / 12.92f : std::pow((value + 0.055f) / 1.055f, 2.4f);
}
inline float EncodeSrgb(float value) {
  return value <= 0.0031308f ? value * 12.92f : 1.055f * std::pow(value, 1 / 2.4f) - 0.055f;
}

}  // namespace vek::swrast
