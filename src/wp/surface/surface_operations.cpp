#include "wp/surface/surface_operations.h"

#include "context/context_links.h"
#include "context/names/object_namespace.h"
#include "gl/meta/meta_modules.h"
#include "gl/meta/read_source.h"
#include "gl/meta/texture_transfer.h"

namespace vek {

bool CopyIntoRegion(const ContextLinks& context, const SurfaceRegion& destination, const SurfaceRegion& source,
                    CopyKind kind) {
  constexpr MetaProgram kPrograms[] = {MetaProgram::Copy, MetaProgram::Depth, MetaProgram::Stencil,
                                       MetaProgram::EvenColumns, MetaProgram::OddColumns};
  const NamespaceSection section(*context.names);
  const bool fromDepthTarget = source && IsDepthFormat(source.format()) &&
                               (source.companionA || !IsTextureKind(source.surface->resource->kind()));
  const HwRect rect{static_cast<int32_t>(source.x), static_cast<int32_t>(source.y), static_cast<int32_t>(source.width),
                    static_cast<int32_t>(source.height)};
  return CopySurfaceRegion(context, fromDepthTarget ? PrepareDepthSource(context, source, rect) : source, destination,
                           {.program = kPrograms[static_cast<size_t>(kind)]});
}

bool LoadIndexPalette(const ContextLinks& context, std::span<const uint32_t> entries) {
  const NamespaceSection section(*context.names);
  GpuSurfaceRef& palette = Meta(context).palette;
  const auto count = static_cast<uint32_t>(entries.size());
  // Index 0 is transparent: it becomes the overlay's key colour.
  constexpr uint32_t kColorKey = 0x00FF00FF;
  std::vector<uint32_t> colors(entries.begin(), entries.end());
  if (!colors.empty()) colors.front() = kColorKey;
  if (!palette)
    palette = AllocGpuSurfaceEvicting(*context.hw, {.format = SurfaceFormat::Rgbx8,
                                                    .width = count,
                                                    .kind = ResourceKind::Texture2D,
                                                    .usage = UsageClass::Anywhere});
  return palette && UploadImageRect(context, *palette, {0, 0, static_cast<int32_t>(count), 1},
                                    reinterpret_cast<const uint8_t*>(colors.data()), entries.size_bytes());
}

void SetGpuMask(const ContextLinks& context, uint32_t gpuMask) {
  Meta(context).gpuMask = gpuMask;
  context.hw->setDeviceMask(gpuMask);
}

}  // namespace vek
