#pragma once

#include <optional>

#include "gpu/vorn/pixel/pixel_program.h"

namespace vek::gpu::vorn {

/// A program that samples one texture at one input and exports the texel unchanged to the first target, as copies
/// do: the sample, and the input whose coordinates it takes.
struct PassedThroughTexel {
  PixelTexture sample;
  unsigned input = 0;
  std::array<uint8_t, 2> components{0, 1};  ///< The input's components that give s and t.
};

/// Nothing for any program that does more, or anything else.
std::optional<PassedThroughTexel> FindPassedThroughTexel(const PixelProgram& program);

}  // namespace vek::gpu::vorn
