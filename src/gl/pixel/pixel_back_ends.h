#pragma once

#include <cstdint>
#include <optional>

#include "context/fwd.h"
#include "context/state/window_rect.h"
#include "device/memory/gpu_surface.h"
#include "gl/pixel/span/image_layout.h"
#include "gl/state/gl_error.h"

namespace vek::gl {

// The hardware roads of the pixel commands, whose arguments have been checked. The raster position, the zoom and the
// per-fragment state are read from the `GLStateRecord`. With a pixel buffer bound, the pointers are offsets into it.

enum class CopyBuffer : uint8_t { Color, Depth, DepthStencil, Stencil };

struct BitmapImage {
  int32_t width, height;
  float xOrigin, yOrigin;
  const uint8_t* bits;
};

/// A display list's bitmap, which stays in memory that the GPU reads.
struct CachedBitmap {
  device::GpuSurfaceRef image;
};

context::GlResult ReadPixelsBackEnd(BackEndContext& backEnd, const context::WindowRect& area, PixelFormat format,
                                    void* pixels);
context::GlResult DrawPixelsBackEnd(BackEndContext& backEnd, int width, int height, PixelFormat format,
                                    const void* pixels);
context::GlResult CopyPixelsBackEnd(BackEndContext& backEnd, const context::WindowRect& source, CopyBuffer buffer);
context::GlResult BitmapBackEnd(BackEndContext& backEnd, const BitmapImage& bitmap);

/// GL_INVALID_OPERATION for a glDrawPixels or glCopyPixels of depth or stencil that the draw framebuffer has no buffer
/// for; an image that the zoom leaves without pixels draws nothing and fails nothing. Every renderer of the two asks.
context::GlResult CheckPixelDrawTarget(const context::ContextLinks& context, ImageExtent extent, PixelLayout layout);

/// `bits` is an address, never an offset. Nothing for a bitmap that is empty, too large or finds no memory.
std::optional<CachedBitmap> MakeListBitmap(BackEndContext& backEnd, ImageExtent extent, const void* bits,
                                           const PixelStoreRecord& store);
void DrawCachedBitmap(BackEndContext& backEnd, const CachedBitmap& bitmap, float xOrigin, float yOrigin);

}  // namespace vek::gl
