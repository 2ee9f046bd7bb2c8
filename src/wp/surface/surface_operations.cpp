#include "wp/surface/surface_operations.h"

#include "context/context_links.h"
#include "gl/framebuffer/framebuffer_state.h"
#include "gl/meta/accumulation.h"
#include "gl/meta/clear.h"
#include "gl/meta/meta_modules.h"
#include "gl/meta/multi_gpu.h"
#include "gl/meta/read_source.h"
#include "gl/meta/region_copy.h"
#include "gl/meta/target_passes.h"

namespace vek {
namespace {

HwRect RectOf(const SurfaceRegion& region) {
  return {int32_t(region.x), int32_t(region.y), int32_t(region.width), int32_t(region.height)};
}

}  // namespace

bool CopyIntoRegion(const ContextLinks& context, const SurfaceRegion& destination, const SurfaceRegion& source,
                    CopyKind kind) {
  using enum MetaProgram;
  constexpr MetaProgram kPrograms[] = {Copy, Depth, Stencil, EvenColumns, OddColumns};
  const bool depthTarget = source && IsDepthFormat(source.format()) && !IsTextureKind(source.surface->resource->kind());
  return CopySurfaceRegion(context, depthTarget ? PrepareDepthSource(context, source, RectOf(source)) : source,
                           destination, {.program = kPrograms[static_cast<size_t>(kind)]});
}

bool ResolveSurfaceRegion(const ContextLinks& context, GpuSurface& destination, const SurfaceRegion& source,
                          const WindowSurfaces& helpers) {
  return ResolveMultisampleRect(context, source, {&destination, helpers.companionA, helpers.companionB},
                                RectOf(source));
}

void InitializeNewSurface(const ContextLinks& context, GpuSurface& surface) {
  // The device has filled a companion already.
  if (!surface.resource->isCompanion()) ClearNewColorSurface(context, {&surface});
}

void FillSurfaceRegion(const ContextLinks& context, const SurfaceRegion& destination,
                       const std::array<float, 4>& color) {
  FillSurfaceRect(context, destination, RectOf(destination), color);
}

void LoadIndexPalette(const ContextLinks&, std::span<const uint32_t>) {}  // PENDING(gl/meta): fill the palette

void SetMetaGpuMask(const ContextLinks& context, uint32_t gpuMask) { Meta(context).gpuMask = gpuMask; }

void CopyFromPeerGpu(const ContextLinks& context, GpuSurface& destination, const SurfaceRegion& source) {
  SyncRectToGpus(context, source.surface, &destination, RectOf(source), true);
}

void AverageIntoRegion(const ContextLinks& context, const SurfaceRegion& destination, const SurfaceRegion& source) {
  AverageSurfaceRegions(context, source, destination);
}

}  // namespace vek
