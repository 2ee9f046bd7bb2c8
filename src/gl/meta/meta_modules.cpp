/*
 * Keeps a context's drawing helpers and reusable surfaces: the renderer and the staging cache are
 * made at their first use, a cached surface is replaced when its description changes, and
 * destroy() drops them all.
 */
#include "gl/meta/meta_modules.h"

#include "gl/back_end_context.h"
#include "gl/meta/resolve.h"

namespace vek::gl {

device::GpuSurfaceRef CachedSurface::get(device::HwContext& hw, const device::GpuSurfaceDesc& desc,
                                         const device::GpuSurface* like) {
  if (!surface_ || desc_ != desc) {
    // Let go first, so that its memory may serve the new surface. After a failed allocation
    // surface_ is null, so the next call tries again.
    surface_.reset();
    surface_ = device::AllocGpuSurfaceEvicting(hw, desc, 1, like);
    desc_ = desc;
  }
  return surface_;
}

void MetaModules::create() {
  WriteCustomSamplePositions(*links_.renderState);
  // Contents bound for video memory reach it only through staging, which must still be had once memory is full.
  staging().reserve();
}

void MetaModules::destroy() {
  temporaries = {};
  owedToOtherGpus.clear();
  selection.release();
  palette.reset();
  renderer_.reset();
  staging_.reset();
}

MetaRenderer& MetaModules::renderer() {
  if (!renderer_) renderer_ = std::make_unique<MetaRenderer>(links_);
  return *renderer_;
}

device::TempSurfaceCache& MetaModules::staging() {
  if (!staging_) staging_ = std::make_unique<device::TempSurfaceCache>(*links_.hw);
  return *staging_;
}

MetaModules& Meta(const context::ContextLinks& context) { return *context.backEnd->meta; }

}  // namespace vek::gl
