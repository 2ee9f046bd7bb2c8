#include "swrast/pixel_fallback.h"

namespace vek {

// PENDING(swrast): the software pixel paths
GlResult SwDrawPixels(SwPathRecord&, int, int, PixelFormat, const void*) { return GlResult::InvalidOperation; }
GlResult SwCopyPixels(SwPathRecord&, const WindowRect&, CopyBuffer) { return GlResult::InvalidOperation; }
GlResult SwBitmap(SwPathRecord&, const BitmapImage&) { return GlResult::InvalidOperation; }

}  // namespace vek
