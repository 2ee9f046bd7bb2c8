#include "swrast/pixel_fallback.h"

namespace vek {

// PENDING(swrast): the evaluation of the key, and the software pixel paths
bool EvaluatePuntModeForPixels(PuntState&) { return false; }
GlResult SwDrawPixels(SwPathRecord&, int, int, PixelFormat, const void*) { return GlResult::InvalidOperation; }
GlResult SwCopyPixels(SwPathRecord&, const WindowRect&, CopyBuffer) { return GlResult::InvalidOperation; }
GlResult SwBitmap(SwPathRecord&, const BitmapImage&) { return GlResult::InvalidOperation; }

}  // namespace vek
