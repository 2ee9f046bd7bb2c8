#pragma once

#include <optional>

#include "gl/framebuffer/target_surfaces.h"
#include "vek/gl.h"

namespace vek::gl {

struct BlitOptions {
  bool linear = false;
  bool flipX = false;
  bool flipY = false;
  /// GL_COLOR_BUFFER_BIT, or those of the depth and stencil bits that are copied; the other aspect stays.
  GLbitfield aspects = GL_COLOR_BUFFER_BIT;
  /// The destination pixels outside it stay as they were: a framebuffer blit honours the application's scissor.
  std::optional<hw::HwRect> scissor;
};

/// Draws the source rectangle, scaled, into the destination rectangle. Either may reach past its surface.
/// A source with several samples must be the read buffer.
bool BlitSurfaceRegions(const context::ContextLinks& context, const SurfaceRegion& destination,
                        const SurfaceRegion& source, const BlitOptions& options);

}  // namespace vek::gl
