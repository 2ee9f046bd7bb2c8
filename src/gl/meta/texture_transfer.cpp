#include "gl/meta/texture_transfer.h"

#include <algorithm>
#include <cstring>

#include "base/bits.h"
#include "config/settings.h"
#include "context/context_links.h"
#include "gl/framebuffer/framebuffer_state.h"
#include "gl/meta/meta_modules.h"
#include "gl/meta/read_source.h"
#include "gl/meta/region_copy.h"
#include "gl/meta/staged_image.h"

namespace vek {
namespace {

HwRect ToHw(const TexelRect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

HwRect WholeOf(const GpuSurface& surface) {
  return {0, 0, static_cast<int32_t>(surface.width), static_cast<int32_t>(surface.height)};
}

bool WriteDirectly(HwContext& hw, HwResource& destination, const TexelRect& rect, const uint8_t* row, size_t rowPitch) {
  const ResourceMapping mapping(hw, destination, MapMode::ReadWrite);
  const SurfaceFormatInfo& info = GetSurfaceFormatInfo(destination.format());
  const auto blockWidth = static_cast<int32_t>(info.blockWidth);
  const auto blockHeight = static_cast<int32_t>(info.blockHeight);
  HwRect elements{rect.x / blockWidth, rect.y / blockHeight, DivideRoundingUp(rect.width, blockWidth), 1};
  for (; elements.y * blockHeight < rect.top(); ++elements.y, row += rowPitch) {
    auto* bytes = reinterpret_cast<std::byte*>(const_cast<uint8_t*>(row));
    if (!mapping || !destination.copyMapped(hw, PixelDirection::Write, elements, bytes)) return false;
  }
  return true;
}

}  // namespace

bool UploadImageRect(const ContextLinks& context, GpuSurface& destination, TexelRect rect, const uint8_t* firstTexel,
                     size_t rowPitch) {
  if (rect.empty()) return true;
  if (CurrentSettings.OGL_ENABLE_LOADTEXBYCPU)
    return WriteDirectly(*context.hw, *destination.resource, rect, firstTexel, rowPitch);

  const SurfaceFormatInfo& info = GetSurfaceFormatInfo(destination.format);
  const size_t rowBytes = size_t{DivideRoundingUp<uint32_t>(rect.width, info.blockWidth)} * info.bytesPerElement();
  const auto blockRows = static_cast<int32_t>(info.blockHeight);
  // Bands get thinner for as long as there is no memory for one.
  for (int32_t bandRows = rect.height; !rect.empty();) {
    const HwRect band{rect.x, rect.y, rect.width, std::min(bandRows, rect.height)};
    StagedImage staged(context, destination.format, band.width, band.height);
    if (!staged) {
      if (bandRows <= blockRows) return false;
      bandRows = AlignUp(bandRows / 2, blockRows);
      continue;
    }
    for (int32_t row = 0; row * blockRows < band.height; ++row, firstTexel += rowPitch)
      std::memcpy(staged.row(row), firstTexel, rowBytes);
    if (!CopySurfaceRegionAuto(context, staged.finish(), RegionOf({&destination}, band))) return false;
    rect.y += band.height;
    rect.height -= band.height;
  }
  return true;
}

bool CopySurfaceRect(const ContextLinks& context, GpuSurface& source, TexelRect rect, GpuSurface& destination,
                     int32_t x, int32_t y) {
  return CopySurfaceRegionAuto(context, RegionOf({&source}, ToHw(rect)),
                               RegionOf({&destination}, {x, y, rect.width, rect.height}));
}

bool CopyFramebufferRect(const ContextLinks& context, TexelRect rect, GpuSurface& destination, int32_t x, int32_t y) {
  const FramebufferObject& read = Framebuffers(context).read();
  const bool depth = IsDepthFormat(destination.format);
  if (!(depth ? read.depthStencil() : read.readColor())) return false;
  const SurfaceRegion source =
      depth ? PrepareDepthSource(context, read.depthStencil(), ToHw(rect)) : PrepareReadSurface(context, ToHw(rect));
  return CopySurfaceRegion(context, source, RegionOf({&destination}, {x, y, rect.width, rect.height}),
                           {.program = CopyProgramFor(*context.hw, destination.format), .fromReadDrawable = true});
}

bool LoadDepthTarget(const ContextLinks& context, GpuSurface& image, GpuSurface& target) {
  return CopySurfaceRegionAuto(context, RegionOf({&image}, WholeOf(target)), RegionOf({&target}, WholeOf(target)));
}

bool RestoreDepthTextureLayout(const ContextLinks& context, GpuSurface& target, GpuSurface& image) {
  return CopySurfaceRegionAuto(context, PrepareDepthSource(context, {&target}, WholeOf(target)),
                               RegionOf({&image}, WholeOf(target)));
}

}  // namespace vek
