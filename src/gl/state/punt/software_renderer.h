#pragma once

#include <cstdint>

#include "context/fwd.h"
#include "device/state/draw.h"
#include "gl/pixel/pixel_back_ends.h"
#include "gl/state/gl_error.h"

namespace vek::gl {

/// What the punt and the pixel commands hand to the software renderer where the punt state asks for it. The renderer
/// fills a context's `PuntState::software` as it is set up for the context (`swrast/`).
struct SoftwareRenderer {
  /// These draw on the processor what the render state's streams and index buffer describe.
  void (*drawArrays)(swrast::SwPathRecord& path, hw::HwPrimitive primitive, uint32_t count);
  void (*drawElements)(swrast::SwPathRecord& path, hw::HwPrimitive primitive, const device::IndexRanges& ranges);

  context::GlResult (*drawPixels)(swrast::SwPathRecord& path, int width, int height, PixelFormat format,
                                  const void* pixels);
  context::GlResult (*copyPixels)(swrast::SwPathRecord& path, const context::WindowRect& source, CopyBuffer buffer);
  context::GlResult (*bitmap)(swrast::SwPathRecord& path, const BitmapImage& bitmap);
};

/// A context without a software renderer draws nothing that needs one.
extern const SoftwareRenderer kNoSoftwareRenderer;

}  // namespace vek::gl
