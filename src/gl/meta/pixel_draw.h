#pragma once

#include "gl/meta/meta_draw.h"

namespace vek::gl {

/// Where an image lies in the window: its first corner, and how far each of its pixels reaches. A negative step
/// mirrors.
struct PixelPlacement {
  double x = 0, y = 0;
  double stepX = 1, stepY = 1;

  /// The placement of the part of the image that begins at this pixel.
  PixelPlacement from(int32_t column, int32_t row) const { return {x + stepX * column, y + stepY * row, stepX, stepY}; }
};

/// The last step of glDrawPixels, glCopyPixels and glBitmap: draws an image that the GPU can sample into the draw
/// framebuffer. `Copy`, `Bitmap` and `Depth` make fragments, which pass the application's tests and blending;
/// `Stencil` and `DepthStencil` store their values under the scissor box and the write masks alone.
///
/// The state has been validated, and the caller is in a `NamespaceSection`. False when memory runs out.
bool DrawPixelsThroughMeta(const context::ContextLinks& context, SurfaceRegion source, const PixelPlacement& placement,
                           MetaProgram program);

}  // namespace vek::gl
