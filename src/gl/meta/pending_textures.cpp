/*
 * Refuses every texture transfer and framebuffer read without looking at its arguments: the
 * transfers give false, and the surfaces passed in keep what they held.
 */
#include "gl/meta/texture_transfer.h"
#include "gl/pixel/read_framebuffer.h"

namespace vek {

// PENDING(gl/meta): the transfers of textures
bool UploadImageRect(const ContextLinks&, GpuSurface&, TexelRect, const uint8_t*, size_t) { return false; }
bool CopySurfaceRect(const ContextLinks&, GpuSurface&, TexelRect, GpuSurface&, int32_t, int32_t) { return false; }
bool CopyFramebufferRect(const ContextLinks&, TexelRect, GpuSurface&, int32_t, int32_t) { return false; }
bool LoadDepthTarget(const ContextLinks&, GpuSurface&, GpuSurface&) { return false; }
bool RestoreDepthTextureLayout(const ContextLinks&, GpuSurface&, GpuSurface&) { return false; }

// PENDING(gl/pixel): reading the framebuffer
GlResult ReadFramebufferPixels(const ContextLinks&, PixelUse, TexelRect, const DestinationImage&) {
  // The destination image is left unwritten, so a caller must go by this result and not by what
  // its memory holds.
  return GlResult::OutOfMemory;
}

}  // namespace vek
