#include "swrast/pixel_fallback.h"

#include "swrast/render_mode_sinks.h"

namespace vek {

// PENDING(swrast): selection and feedback
std::unique_ptr<swrast::PrimitiveSink> MakeRenderModeSink(const ContextLinks&) { return nullptr; }

// PENDING(swrast): the software pixel paths
GlResult SwDrawPixels(SwPathRecord&, int, int, PixelFormat, const void*) { return GlResult::InvalidOperation; }
GlResult SwCopyPixels(SwPathRecord&, const WindowRect&, CopyBuffer) { return GlResult::InvalidOperation; }
GlResult SwBitmap(SwPathRecord&, const BitmapImage&) { return GlResult::InvalidOperation; }

}  // namespace vek
