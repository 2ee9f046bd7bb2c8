/*
 * Gives four pixel commands in namespace `vek` bodies that ignore their arguments: three return
 * InvalidOperation, and drawing a cached bitmap does nothing.
 */
#include "gl/pixel/pixel_back_ends.h"

namespace vek {

// PENDING(gl/pixel): the draw engine
GlResult DrawPixelsBackEnd(BackEndContext&, int, int, PixelFormat, const void*) { return GlResult::InvalidOperation; }
GlResult CopyPixelsBackEnd(BackEndContext&, const WindowRect&, CopyBuffer) { return GlResult::InvalidOperation; }
GlResult BitmapBackEnd(BackEndContext&, const BitmapImage&) { return GlResult::InvalidOperation; }
void DrawCachedBitmap(BackEndContext&, const CachedBitmap&, float, float) {}

}  // namespace vek
