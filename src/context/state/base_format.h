#pragma once

#include <cstdint>

namespace vek::context {

/// Which components a texture gives to the texture environment.
enum class BaseFormat : uint8_t { None, Alpha, Luminance, LuminanceAlpha, Intensity, Rgb, Rgba, Depth };

}  // namespace vek::context
