// PENDING(gl/meta): all of these
#include "wp/surface/surface_operations.h"

namespace vek {

bool CopyIntoRegion(const ContextLinks&, const SurfaceRegion&, const SurfaceRegion&, CopyKind) { return false; }
bool ResolveSurfaceRegion(const ContextLinks&, GpuSurface&, const SurfaceRegion&, const WindowSurfaces&) {
  return false;
}
void InitializeNewSurface(const ContextLinks&, GpuSurface&) {}
void FillSurfaceRegion(const ContextLinks&, const SurfaceRegion&, const std::array<float, 4>&) {}
void LoadIndexPalette(const ContextLinks&, std::span<const uint32_t>) {}
void SetMetaGpuMask(const ContextLinks&, uint32_t) {}
void CopyFromPeerGpu(const ContextLinks&, GpuSurface&, const SurfaceRegion&) {}
void AverageIntoRegion(const ContextLinks&, const SurfaceRegion&, const SurfaceRegion&) {}

}  // namespace vek
