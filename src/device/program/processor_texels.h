// The texture formats whose texels the processor reads for the lookups of a vertex program on its path, and what the
// components of each stand for.
#pragma once

#include <cstdint>
#include <optional>

#include "hw/chip/surface_format.h"

namespace vek::device {

class HwSamplerState;

enum class TexelEncoding : uint8_t { Unorm, Half, Float };
/// Which of the four values each component of a format gives, as GL reads the format.
enum class TexelChannels : uint8_t { Rgba, Rgb, Rg, Luminance, Intensity, Alpha, LuminanceAlpha };

struct ProcessorTexelFormat {
  SurfaceFormat format;
  TexelEncoding encoding;
  TexelChannels channels;
};

/// None for a format whose texels the processor does not read.
std::optional<ProcessorTexelFormat> ProcessorTexelFormatOf(SurfaceFormat format);

/// Whether the processor's lookups read what the sampler holds as the GPU would: a 1D, 2D, 3D or cube texture of such a
/// format, sampled nearest within a level and from the nearest level, without sRGB decoding or depth comparison. A
/// sampler without a texture reads as nothing is there.
bool ProcessorSamples(const HwSamplerState& sampler);

}  // namespace vek::device
