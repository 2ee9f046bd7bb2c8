#pragma once

#include "gl/pixel/pixel_back_ends.h"

namespace vek {

/// Serves the pending updates, and tells whether pixel rectangles and bitmaps must be drawn in software.
bool EvaluatePuntModeForPixels(PuntState& punt);

GlResult SwDrawPixels(SwPathRecord& path, int width, int height, PixelFormat format, const void* pixels);
GlResult SwCopyPixels(SwPathRecord& path, const WindowRect& source, CopyBuffer buffer);
GlResult SwBitmap(SwPathRecord& path, const BitmapImage& bitmap);

}  // namespace vek
