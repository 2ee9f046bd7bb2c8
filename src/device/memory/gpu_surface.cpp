/*
 * Builds surfaces over hardware resources in three ways: with storage of their own, as an alias at
 * an offset in another resource, or as a view of another surface. Own storage is sought pool by
 * pool in `allocateStorage`, which alone sets `ownsStorage_`, so aliases and views leave the
 * storage alone when they go. When a first attempt fails, the retrying allocators finish the GPU's
 * work, free retired storage, try again, evict through the device's shared heap, and at last hand
 * the same attempt to `RetryAfterWaitingContexts`.
 */
#include "device/memory/gpu_surface.h"

#include <algorithm>

#include "base/bits.h"
#include "device/hw_context.h"
#include "device/memory/shared_heap.h"
#include "device/program/program_code_area.h"

namespace vek::device {
namespace {

/// A surface over `resource` that is like `source` until the caller says otherwise.
GpuSurfaceRef DeriveSurface(GpuSurface& source, Ref<HwResource> resource) {
  if (!resource) return nullptr;
  auto surface = MakeRef<GpuSurface>();
  surface->resource = std::move(resource);
  surface->width = source.width;
  surface->height = source.height;
  surface->depth = source.depth;
  surface->levelCount = source.levelCount;
  surface->baseLevel = source.baseLevel;
  surface->slice = source.slice;
  // A view of a view names the first surface as its root, not the view between, so the owner is
  // one step away however deep the views go.
  surface->root = source.root ? source.root : &source;
  surface->poolIndex = source.poolIndex;
  surface->format = source.format;
  surface->validGpuMask = source.validGpuMask;
  return surface;
}

// Needs `surface.resource` to be set: the format is read back from the resource, not copied from
// `desc`.
void TakeShape(GpuSurface& surface, const GpuSurfaceDesc& desc) {
  surface.width = desc.width;
  surface.height = desc.height;
  surface.depth = desc.depth;
  surface.format = surface.resource->format();
}

Ref<HwResource> CreateAlias(HwContext& context, HwResource& parent, uint64_t offset, const GpuSurfaceDesc& desc) {
  return CreateHwSurfaceAlias(context, desc.resourceDesc(MemoryPool::System), parent, offset, desc.format,
                              desc.extent());
}

bool AllocateEvicting(HwContext& context, GpuSurface& surface, const GpuSurfaceDesc& desc, float priority,
                      const GpuSurface* like) {
  // One eviction may free less than the surface needs, so the two alternate until the storage is
  // found or nothing more can be evicted.
  while (context.device().sharedHeap().evictForSurface(context, desc, priority))
    if (surface.allocateStorage(context, desc, like)) return true;
  return false;
}

/// Lets go of all that only waits for the GPU.
void Reclaim(HwContext& context) {
  // The code of deleted programs, fenced here, is freed with the rest once the finish has passed its fence.
  context.device().codeArea().retireReleased(context);
  // `freeDeferredStorage` waits for nothing and skips storage whose fence has not passed, so the
  // finish has to come first.
  context.finish();
  context.device().sharedHeap().freeDeferredStorage(context);
}

/// The attempt once the retired storage that other contexts' submissions let go is freed.
template <class Attempt>
auto ReclaimedAnd(HwContext& context, Attempt attempt) {
  // The attempt is copied into the closure, but the context is held by reference and must outlive
  // it.
  return [&context, attempt] {
    context.device().sharedHeap().freeDeferredStorage(context);
    return attempt();
  };
}

}  // namespace

std::span<const MemoryPool> PoolsOf(UsageClass usage) {
  using enum MemoryPool;
  static constexpr MemoryPool kEach[] = {System, Video, HiddenVideo, Client, Placeholder};
  static constexpr MemoryPool kFastestFirst[] = {HiddenVideo, Video, System};
  switch (usage) {
    case UsageClass::Anywhere: return kFastestFirst;
    // The last two are video and then system memory; the first two, below, are hidden video and
    // then video.
    case UsageClass::VideoThenSystem: return std::span(kFastestFirst).last(2);
    case UsageClass::AnyVideo: return std::span(kFastestFirst).first(2);
    default:
      // A class below `Anywhere` has the value of its one pool: `Client` is 3 and gives the single
      // element `kEach[3]`. A value outside the enumeration gives no pools, and so no attempt.
      return usage < UsageClass::Anywhere ? std::span(kEach).subspan(ToUnderlying(usage), 1)
                                          : std::span<const MemoryPool>();
  }
}

HwResourceDesc GpuSurfaceDesc::resourceDesc(MemoryPool pool) const {
  using enum ResourcePool;
  // Indexed by the value of `pool`, so the order must stay that of `MemoryPool`.
  constexpr ResourcePool kResourcePools[] = {System, Video, HiddenVideo, Client, Placeholder};
  return {.kind = kind,
          .pool = kResourcePools[ToUnderlying(pool)],
          .tileMode = tileMode,
          .layoutOption = orientation,
          .mipmapped = mipmapped,
          .sampleMode = samples,
          .clientMemory = clientMemory,
          .forceFloat = forceFloat,
          .numberFormat = numberFormat,
          .accountingClass = ToUnderlying(AccountingClass::Surface)};
}

GpuSurface::~GpuSurface() {
  if (ownsStorage_ && resource) resource->releaseStorage();
}

bool GpuSurface::allocateStorage(HwContext& context, const GpuSurfaceDesc& desc, const GpuSurface* like) {
  HwResource* target = like ? like->resource.get() : nullptr;
  for (const MemoryPool pool : PoolsOf(desc.usage)) {
    // Set before the attempt, so after a failure it names the last pool tried. Nothing else here
    // stands in the way of calling this again on the same surface, as the retry loops do.
    poolIndex = pool;
    resource = CreateHwResource(context, desc.resourceDesc(pool), desc.format, desc.extent(), target);
    if (!resource) continue;
    ownsStorage_ = true;
    levelCount = resource->description().levelCount;
    TakeShape(*this, desc);
    return true;
  }
  return false;
}

GpuSurfaceRef CreateGpuSurface(HwContext& context, const GpuSurfaceDesc& desc) {
  auto surface = MakeRef<GpuSurface>();
  return surface->allocateStorage(context, desc) ? surface : nullptr;
}

Ref<EvictableGpuSurface> AllocGpuSurfaceWithRetry(HwContext& context, const GpuSurfaceDesc& desc,
                                                  SurfaceEvictor* evictor, float priority) {
  auto surface = MakeRef<EvictableGpuSurface>(priority);
  if (!surface->allocateStorage(context, desc)) {
    Reclaim(context);
    GpuSurfaceDesc relaxed = desc;
    // Later attempts may then take plain video memory, and evictions look for room there too.
    if (desc.usage == UsageClass::HiddenVideo) relaxed.usage = UsageClass::AnyVideo;
    const auto found = [&] {
      return surface->allocateStorage(context, relaxed) ||
             AllocateEvicting(context, *surface, relaxed, priority, nullptr);
    };
    // `found` fills in the same `surface` on whichever attempt succeeds, so the result needs no
    // passing back.
    if (!found() && !RetryAfterWaitingContexts(context, ReclaimedAnd(context, found))) return nullptr;
  }
  // Listed only now that there is storage, because `poolIndex` chooses the list. Without an
  // evictor the surface is never evicted.
  if (evictor) context.device().sharedHeap().addEvictable(*surface, *evictor);
  return surface;
}

GpuSurfaceRef AllocGpuSurfaceEvicting(HwContext& context, const GpuSurfaceDesc& desc, float priority,
                                      const GpuSurface* like) {
  auto surface = MakeRef<GpuSurface>();
  if (surface->allocateStorage(context, desc, like)) return surface;
  Reclaim(context);
  const auto found = [&] {
    return surface->allocateStorage(context, desc, like) || AllocateEvicting(context, *surface, desc, priority, like);
  };
  return found() || RetryAfterWaitingContexts(context, ReclaimedAnd(context, found)) ? surface : nullptr;
}

GpuSurfaceRef CreateGpuSurfaceLike(HwContext& context, HwResource& parent, uint64_t offset,
                                   const GpuSurfaceDesc& desc) {
  auto surface = MakeRef<GpuSurface>();
  surface->resource = CreateAlias(context, parent, offset, desc);
  if (!surface->resource) return nullptr;
  TakeShape(*surface, desc);
  surface->levelCount = 1;
  // With several pools in the class there is no telling which one is meant, so the default, system
  // memory, stays.
  if (const auto pools = PoolsOf(desc.usage); pools.size() == 1) surface->poolIndex = pools[0];
  return surface;
}

GpuSurfaceRef CreateGpuSurfaceView(HwContext& context, GpuSurface& source, ViewMode mode, uint32_t argument) {
  // A level before the first one that the source shows is refused, as the unsigned subtraction
  // below would wrap around.
  if (!source.resource || (mode == ViewMode::Level && argument < source.baseLevel)) return nullptr;
  // A level is named by its number in the whole chain, whichever part of the chain the source shows.
  const uint32_t relative = mode == ViewMode::Level ? argument - source.baseLevel : argument;
  GpuSurfaceRef view = DeriveSurface(source, CreateHwSurfaceView(context, *source.resource, mode, relative));
  if (!view) return nullptr;

  view->format = view->resource->format();
  if (mode == ViewMode::Slice) view->slice = argument;
  if (mode == ViewMode::Level) {
    view->levelCount = 1;
    view->baseLevel = argument;
    // The source's size is that of its own first level, so the shift is relative: level 4 of a
    // source that starts at level 2 and is 64 wide is 64 >> 2 = 16 wide. Neither side falls below
    // 1.
    view->width = std::max(source.width >> relative, 1u);
    view->height = std::max(source.height >> relative, 1u);
  }
  return view;
}

bool FitsTheDepthUnit(const HwContext& context, const GpuSurface& surface) {
  return !surface.resource || surface.resource->pitch() <= context.caps().maxDepthTargetPitch;
}

}  // namespace vek::device
