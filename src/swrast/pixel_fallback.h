#pragma once

#include "gl/pixel/pixel_back_ends.h"

namespace vek::swrast {

/// Pixel rectangles and bitmaps in software, where the punt state asks for it.
context::GlResult SwDrawPixels(SwPathRecord& path, int width, int height, gl::PixelFormat format, const void* pixels);
context::GlResult SwCopyPixels(SwPathRecord& path, const context::WindowRect& source, gl::CopyBuffer buffer);
context::GlResult SwBitmap(SwPathRecord& path, const gl::BitmapImage& bitmap);

}  // namespace vek::swrast
