#pragma once

#include "gl/meta/meta_draw.h"

// What can be sampled in place of a target. The regions are good until the next call, and empty when memory is short.
// All of this needs a `NamespaceSection`.

namespace vek::gl {

/// A rectangle of the read buffer, which must exist: in the buffer itself, or resolved to one sample.
SurfaceRegion PrepareReadSurface(const context::ContextLinks& context, const hw::HwRect& rect);

/// A rectangle of a depth target of the read framebuffer, with one sample and in the layout of textures.
SurfaceRegion PrepareDepthSource(const context::ContextLinks& context, const TargetSurfaces& depth,
                                 const hw::HwRect& rect);

}  // namespace vek::gl
