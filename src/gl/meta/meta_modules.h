#pragma once

#include <memory>
#include <vector>

#include "context/fwd.h"
#include "device/memory/temp_surface_cache.h"
#include "device/query/hw_query.h"
#include "gl/meta/meta_draw.h"
#include "gl/meta/selection_target.h"

namespace vek::gl {

/// A surface that is kept for as long as the same one is asked for.
class CachedSurface {
 public:
  /// Null when there is no memory. `like` is the target for which a companion is made.
  device::GpuSurfaceRef get(device::HwContext& hw, const device::GpuSurfaceDesc& desc,
                            const device::GpuSurface* like = nullptr);
  void reset() { surface_.reset(); }

 private:
  device::GpuSurfaceDesc desc_;
  device::GpuSurfaceRef surface_;
};

/// The last staged image too large for the staging cache, kept for the next of its kind once the GPU has read it: a
/// new one would be zeroed, and its pages found again, before the processor writes every byte of it.
struct KeptStagedImage {
  device::GpuSurfaceDesc desc;
  device::GpuSurfaceRef surface;
  Ref<device::HwMarker> read;  ///< Behind the last draw that read it.
};

/// The link mode in which each GPU renders other samples of the same frame, and the images are averaged.
inline constexpr uint32_t kCombineImagesMode = 4;

/// What a context keeps for clearing, copying, resolving and accumulating. Nothing is made before it is needed.
struct MetaModules {
  explicit MetaModules(const context::ContextLinks& links) : selection(links), links_(links) {}
  void create();
  void destroy();

  MetaRenderer& renderer();
  device::TempSurfaceCache& staging();
  bool draw(const MetaDraw& draw) { return renderer().draw(draw, gpuMask); }

  /// The GPUs that draw.
  uint32_t gpuMask = device::kAllGpusMask;
  uint32_t multiGpuMode = 0;
  /// 256 by 1: the colours of an index image that is shown on an overlay.
  device::GpuSurfaceRef palette;
  /// Images, colour, depth or stencil, that the GPUs drawing now drew into and let go, whose newest contents the other
  /// GPUs' copies are yet to be given (see `OweToOtherGpus`).
  std::vector<TargetSurfaces> owedToOtherGpus;

  SelectionTarget selection;

  struct Temporaries {
    CachedSurface blitColor, blitTiles, blitFragments;
    CachedSurface depthCopy, depthResolve;
    CachedSurface filteredEdges;
    CachedSurface betweenGpus, depthBetweenGpus;
    KeptStagedImage staged;
  } temporaries;

 private:
  const context::ContextLinks& links_;
  std::unique_ptr<MetaRenderer> renderer_;
  std::unique_ptr<device::TempSurfaceCache> staging_;
};

MetaModules& Meta(const context::ContextLinks& context);

}  // namespace vek::gl
