#include "gl/meta/staged_image.h"

#include "context/context_links.h"
#include "gl/meta/meta_modules.h"

namespace vek {

StagedImage::StagedImage(const ContextLinks& context, SurfaceFormat format, int32_t width, int32_t height)
    : elementBytes_(GetSurfaceFormatInfo(format).bytesPerElement()) {
  const GpuSurfaceDesc desc{.format = format,
                            .width = static_cast<uint32_t>(width),
                            .height = static_cast<uint32_t>(height),
                            .kind = ResourceKind::Texture2D};
  TempSurfaceCache& staging = Meta(context).staging();
  if ((surface_ = staging.getCachedTempSurface(desc))) {
    pixels_ = staging.lastCpuAddress();
  } else if ((surface_ = AllocGpuSurfaceWithRetry(*context.hw, desc))) {
    pixels_ = mapping_.emplace(*context.hw, *surface_->resource, MapMode::Persistent).data();
  }
}

SurfaceRegion StagedImage::finish() {
  mapping_.reset();
  return {{surface_}, 0, 0, static_cast<float>(surface_->width), static_cast<float>(surface_->height)};
}

}  // namespace vek
