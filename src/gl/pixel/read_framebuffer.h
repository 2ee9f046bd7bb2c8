#pragma once

#include <optional>
#include <span>

#include "context/state/window_rect.h"
#include "gl/pixel/span/scale_image.h"
#include "gl/state/gl_error.h"

namespace vek {
class ByteBuffer;
}

namespace vek::gl {

/// Reads a rectangle of the read framebuffer into memory, whatever pack state and pack buffer the application has.
/// The destination's layout chooses between colour, depth and stencil. Pixels outside the framebuffer are left alone.
context::GlResult ReadFramebufferPixels(const context::ContextLinks& context, PixelUse use, TexelRect rect,
                                        const DestinationImage& destination);

/// Reads the depths of a rectangle of the read framebuffer, row by row, as exactly as its buffer holds them: a buffer
/// of whole steps gives each step over the steps that stand for 1, which a float would round for a 24-bit buffer.
/// For the copies that keep a depth as it is, glCopyPixels among them. Pixels outside the framebuffer read as 0.
context::GlResult ReadFramebufferDepths(const context::ContextLinks& context, TexelRect rect, std::span<double> depths);

/// The same depths, each in the words of `type` as GL rounds a depth into a buffer of that type's steps:
/// UnsignedShort, UnsignedInt24X8 or Float. Nothing for another type.
std::optional<context::GlResult> ReadFramebufferDepthsAs(const context::ContextLinks& context, TexelRect rect,
                                                         PixelType type, ByteBuffer& words);

/// The bits of a depth format whose depths are whole steps, 16 or 24; 0 for the float formats and the rest.
uint32_t IntegerDepthBits(SurfaceFormat format);

/// The extent of the read framebuffer. A window read through wglMakeContextCurrentARB has its own size, which may be
/// larger or smaller than the window drawn to.
context::WindowRect ReadFramebufferBounds(const context::ContextLinks& context);

}  // namespace vek::gl
