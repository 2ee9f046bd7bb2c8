#pragma once

#include <cstdint>

#include "gl/framebuffer/target_surfaces.h"
#include "gl/state/gl_error.h"

// The accumulation buffer is an ordinary surface, which is its own texture while an operation is drawn into it.

namespace vek::gl {

enum class AccumOperation : uint8_t { Accumulate, Load, Return, Multiply, Add };

/// Under the scissor box and, for `Return`, the colour mask of the GL state, which has been validated.
context::GlResult AccumulateBackEnd(const context::ContextLinks& context, AccumOperation operation, float value);
bool ClearAccumBuffer(const context::ContextLinks& context);

/// The destination becomes the mean of itself and the source.
bool AverageSurfaceRegions(const context::ContextLinks& context, const SurfaceRegion& source,
                           const SurfaceRegion& destination);

}  // namespace vek::gl
