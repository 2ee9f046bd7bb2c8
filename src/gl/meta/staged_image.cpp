/*
 * Lends the processor mapped memory to fill, then hands the same surface on as the source of a
 * copy. The constructor tries the shared staging cache first and falls back on a large surface of
 * its own, which the destructor leaves behind for a later image.
 */
#include "gl/meta/staged_image.h"

#include "context/context_links.h"
#include "device/query/hw_query.h"
#include "gl/meta/meta_modules.h"

namespace vek::gl {

StagedImage::StagedImage(const context::ContextLinks& context, SurfaceFormat format, int32_t width, int32_t height)
    : context_(context),
      desc_{.format = format,
            .width = static_cast<uint32_t>(width),
            .height = static_cast<uint32_t>(height),
            .kind = device::ResourceKind::Texture2D},
      elementBytes_(GetSurfaceFormatInfo(format).bytesPerElement()) {
  device::TempSurfaceCache& staging = Meta(context).staging();
  if ((surface_ = staging.getCachedTempSurface(desc_))) {
    pixels_ = staging.lastCpuAddress();
    return;
  }
  large_ = true;
  KeptStagedImage& kept = Meta(context).temporaries.staged;
  // The kept surface is taken only if its description matches and its marker has come back, since
  // writing earlier could change texels that the GPU is still reading. The slot is emptied either
  // way, before a new surface is allocated.
  if (kept.surface && kept.desc == desc_ && kept.read->isAvailable(*context.hw)) surface_ = std::move(kept.surface);
  kept = {};
  if (surface_ || (surface_ = device::AllocGpuSurfaceWithRetry(*context.hw, desc_)))
    pixels_ = mapping_.emplace(*context.hw, *surface_->resource, device::MapMode::Persistent).data();
  if (!pixels_) surface_.reset();
}

StagedImage::~StagedImage() {
  mapping_.reset();
  if (!large_ || !surface_) return;
  // Issued behind the draws that read the surface, the marker tells when they are done.
  auto read = MakeRef<device::HwMarker>();
  if (!read->begin(*context_.hw)) return;
  read->end(*context_.hw);
  Meta(context_).temporaries.staged = {desc_, std::move(surface_), std::move(read)};
}

SurfaceRegion StagedImage::finish() {
  mapping_.reset();
  return {{surface_}, 0, 0, static_cast<float>(surface_->width), static_cast<float>(surface_->height)};
}

}  // namespace vek::gl
