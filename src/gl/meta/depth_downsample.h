#pragma once

#include <optional>

#include "gl/framebuffer/target_surfaces.h"

namespace vek::gl {

/// Depths as 32-bit fractions, of which the low eight bits are zero.
struct DepthExtremes {
  uint32_t nearest;
  uint32_t farthest;
};

/// Has the GPU find the least and the greatest depth among the pixels of a depth-stencil target whose stencil is not
/// zero: 1 and 0 where there are none. Waits for the result; nothing when memory is short.
std::optional<DepthExtremes> ComputeDepthRange(const context::ContextLinks& context, const TargetSurfaces& target);

}  // namespace vek::gl
