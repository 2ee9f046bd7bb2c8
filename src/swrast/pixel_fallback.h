#pragma once

#include "gl/pixel/pixel_back_ends.h"

namespace vek {

/// Pixel rectangles and bitmaps in software, where the punt state asks for it.
GlResult SwDrawPixels(SwPathRecord& path, int width, int height, PixelFormat format, const void* pixels);
GlResult SwCopyPixels(SwPathRecord& path, const WindowRect& source, CopyBuffer buffer);
GlResult SwBitmap(SwPathRecord& path, const BitmapImage& bitmap);

}  // namespace vek
