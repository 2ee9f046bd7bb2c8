#pragma once

#include "gl/pixel/span/scale_image.h"
#include "gl/state/gl_error.h"

namespace vek::gl {

/// Reads a rectangle of the read framebuffer into memory, whatever pack state and pack buffer the application has.
/// The destination's layout chooses between colour, depth and stencil. Pixels outside the framebuffer are left alone.
context::GlResult ReadFramebufferPixels(const context::ContextLinks& context, PixelUse use, TexelRect rect,
                                        const DestinationImage& destination);

}  // namespace vek::gl
