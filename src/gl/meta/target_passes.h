#pragma once

#include "gl/meta/meta_draw.h"

// Draws that have the render back ends work on what a target holds already. Rectangles are in the first surface's
// window coordinates, and a destination gets the pixels at the same place in memory.

namespace vek::gl {

/// Writes out the tiles that only the companion describes, so that the surface can be read by itself.
bool ExpandDepth(const context::ContextLinks& context, const TargetSurfaces& depth, const hw::HwRect& rect);

/// From the layout of depth targets into that of textures.
bool CopyDepthStencilToColor(const context::ContextLinks& context, const TargetSurfaces& depth,
                             const TargetSurfaces& destination, const hw::HwRect& rect);

}  // namespace vek::gl
