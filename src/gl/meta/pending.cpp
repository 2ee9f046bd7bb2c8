/*
 * Answers every linear copy and blit with failure at once: the parameters are unnamed and unread,
 * so no surface is written and no GL error is recorded here.
 */
#include "gl/meta/framebuffer_blit.h"
#include "gl/meta/linear_copy.h"

namespace vek {

// PENDING(gl/meta): the linear copies and the blit
bool UploadThroughStaging(const ContextLinks&, GpuSurface&, uint64_t, std::span<const std::byte>, bool,
                          Flags<CopyFlag>) {
  return false;
}
bool UploadThroughTempSurface(const ContextLinks&, GpuSurface&, uint64_t, uint64_t, std::span<const std::byte>) {
  return false;
}
bool CopyLinearRange(const ContextLinks&, GpuSurface&, uint64_t, GpuSurface&, uint64_t, uint64_t) { return false; }
bool BlitSurfaceRegions(const ContextLinks&, const SurfaceRegion&, const SurfaceRegion&, const BlitOptions&) {
  return false;
}
// The reference is always null, so a caller has to test it before dereferencing.
GpuSurfaceRef PrepareBlitSource(const ContextLinks&) { return nullptr; }

}  // namespace vek
