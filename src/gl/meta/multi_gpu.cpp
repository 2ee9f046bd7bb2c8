#include "gl/meta/multi_gpu.h"

#include <algorithm>

#include "base/bits.h"
#include "base/scope.h"
#include "context/context_links.h"
#include "context/names/object_namespace.h"
#include "device/device_properties.h"
#include "device/query/cross_gpu_signal.h"
#include "gl/meta/accumulation.h"
#include "gl/meta/meta_modules.h"
#include "gl/meta/read_source.h"
#include "gl/meta/region_copy.h"
#include "gl/state/gl_error.h"

namespace vek::gl {

using context::ContextLinks;
using device::GpuSurfaceRef;
using device::HwContext;
using hw::HwRect;

namespace {

constexpr uint32_t kDepthPeerTable = 3;
constexpr int32_t kCombineBands = 4;
constexpr int32_t kLeastBandRows = 16;
/// Past this many owed views of images they are carried at once, so that a turn that lets go of many holds none of
/// them for long.
constexpr size_t kMostOwedImages = 64;

/// A side of a surface that carries a region between GPUs, laid out for the region's own size. It is even, as some
/// chips lay out no texture of an odd side past 2048; the region takes its lower left.
uint32_t BetweenGpusSide(float side) { return AlignUp(static_cast<uint32_t>(side), 2u); }

bool CopyOn(const ContextLinks& context, uint32_t gpuMask, const SurfaceRegion& source,
            const SurfaceRegion& destination) {
  const ScopedValue gpus(Meta(context).gpuMask, gpuMask);
  return CopySurfaceRegionAuto(context, source, destination);
}

/// The destination as the other GPU addresses it; null where it cannot.
GpuSurfaceRef PeerViewOf(HwContext& hw, device::GpuSurface& destination) {
  const bool hidden = destination.poolIndex == device::MemoryPool::HiddenVideo && !destination.resource->isDrawable();
  if (hw.gpuCount() > 2 || hidden || !device::QueryDeviceSetting(hw.device(), device::DeviceSetting::HasLinkAperture))
    return nullptr;
  return device::CreateGpuSurfaceView(hw, destination, device::ViewMode::Allocation);
}

bool CopyToPeer(const ContextLinks& context, const SurfaceRegion& source, const SurfaceRegion& peer) {
  HwContext& hw = *context.hw;
  const uint32_t holders = source.surface->validGpuMask;
  const uint32_t readers = Meta(context).gpuMask;
  WaitBetweenGpus(hw, holders, ~holders);
  const bool copied = CopyOn(context, holders, source, peer);
  WaitBetweenGpus(hw, readers, ~readers);
  device::RequestPeerTransfer(hw, holders, readers, IsDepthFormat(source.format()) ? kDepthPeerTable : kColorPeerTable);
  return copied;
}

bool CopyThroughSystemMemory(const ContextLinks& context, const SurfaceRegion& source,
                             const SurfaceRegion& destination) {
  HwContext& hw = *context.hw;
  // Laid out for the region's own size, whatever the source's tiling.
  const GpuSurfaceRef shared = Meta(context).temporaries.betweenGpus.get(hw, {.format = source.format(),
                                                                              .width = BetweenGpusSide(source.width),
                                                                              .height = BetweenGpusSide(source.height),
                                                                              .kind = device::ResourceKind::Texture2D});
  const SurfaceRegion between{{shared}, 0, 0, source.width, source.height};
  const uint32_t holders = source.surface->validGpuMask;
  const uint32_t others = ~holders & LowMask(hw.gpuCount());
  // The others may still be reading the last region that went through the same memory.
  WaitBetweenGpus(hw, holders, others);
  if (!CopyOn(context, holders, source, between)) return false;
  hw.flush();
  for (const unsigned gpu : SetBits(others)) WaitBetweenGpus(hw, 1u << gpu, holders);
  return CopyOn(context, others, between, destination);
}

}  // namespace

void SetMetaMultiGpuMode(const ContextLinks& context, uint32_t mode, bool skip) {
  MetaModules& meta = Meta(context);
  if (std::exchange(meta.multiGpuMode, mode) == mode) return;
  HwContext& hw = *context.hw;
  const device::RenderStateScope bound(hw, meta.renderer().state());
  hw.kernel().multiGpuControl(mode, skip);
  hw.layer().sync.setMultiGpuAaMode(hw.layerContext(), mode);
}

void WaitBetweenGpus(HwContext& hw, uint32_t waiting, uint32_t signalling) {
  if (hw.gpuCount() < 2) return;
  if (!hw.gpuWaits) hw.gpuWaits = MakeRef<device::CrossGpuSignal>(hw);
  device::CrossGpuSignal& signal = *hw.gpuWaits;
  signal.waitingMask = signal.allGpusMask & waiting;
  signal.signallingMask = signal.allGpusMask & signalling;
  if (device::BeginHwQuery(hw, signal)) device::EndHwQuery(hw, signal);
}

bool SyncRectToGpus(const ContextLinks& context, const GpuSurfaceRef& source, const GpuSurfaceRef& destination,
                    const HwRect& rect, bool force) {
  const uint32_t gpuMask = Meta(context).gpuMask;
  if (context.hw->gpuCount() < 2 || gpuMask == device::kAllGpusMask) return true;
  // Where the GPUs that read already hold it there is nothing to bring: a copy among holders would have each GPU
  // write the other's copy while that one reads it.
  if (!force && (destination->validGpuMask & gpuMask) == gpuMask) return true;
  // Rows longer than a colour target holds are written by the processor, which reaches no other GPU's memory through
  // the link: such a destination takes its rectangle through system memory, on the GPUs that read it.
  const bool drawable = destination->resource->pitch() <= context.hw->caps().maxColorTargetPitch;
  const GpuSurfaceRef peer = drawable ? PeerViewOf(*context.hw, *destination) : nullptr;
  const bool copied = peer ? CopyToPeer(context, RegionOf({source}, rect), RegionOf({peer}, rect))
                           : CopyThroughSystemMemory(context, RegionOf({source}, rect), RegionOf({destination}, rect));
  if (copied) destination->validGpuMask = gpuMask;
  return copied;
}

bool SyncWholeDrawable(const ContextLinks& context, const GpuSurfaceRef& surface) {
  const HwRect image = device::GetHwResourceRect(*context.hw, *surface->resource);
  return SyncRectToGpus(context, surface, surface, {0, 0, image.width, image.height});
}

bool SyncDepthToGpus(const ContextLinks& context, const TargetSurfaces& depth, const HwRect& rect, uint32_t holders) {
  HwContext& hw = *context.hw;
  holders &= LowMask(hw.gpuCount());
  const uint32_t others = ~holders & LowMask(hw.gpuCount());
  if (hw.gpuCount() < 2 || !depth || holders == 0 || others == 0 || rect.width <= 0 || rect.height <= 0) return true;

  // Through system memory, which every GPU reaches: a view through the link would leave the reader's companions as
  // they were.
  const SurfaceFormat format = depth.format();
  const GpuSurfaceRef shared =
      Meta(context).temporaries.depthBetweenGpus.get(hw, {.format = format,
                                                          .width = BetweenGpusSide(float(rect.width)),
                                                          .height = BetweenGpusSide(float(rect.height)),
                                                          .kind = device::ResourceKind::Texture2D});
  if (!shared) return false;
  const SurfaceRegion between{{shared}, 0, 0, float(rect.width), float(rect.height)};
  // Depth and stencil together, in one draw each way.
  const CopyOptions copy{.program = CopyProgramFor(hw, format)};

  // The others may still be reading what went through the same memory last.
  WaitBetweenGpus(hw, holders, others);
  {
    const ScopedValue gpus(Meta(context).gpuMask, holders);
    if (!CopySurfaceRegion(context, PrepareDepthSource(context, depth, rect), between, copy)) return false;
  }
  hw.flush();
  for (const unsigned gpu : SetBits(others)) WaitBetweenGpus(hw, 1u << gpu, holders);
  const ScopedValue gpus(Meta(context).gpuMask, others);
  return CopySurfaceRegion(context, between, RegionOf(depth, rect), copy);
}

namespace {

bool EachGpuHasOne(const device::GpuSurface& surface) {
  return surface.poolIndex == device::MemoryPool::Video || surface.poolIndex == device::MemoryPool::HiddenVideo;
}

}  // namespace

uint32_t GpusThatWrite(const context::ContextLinks& context, const device::GpuSurface& destination) {
  return EachGpuHasOne(destination) ? device::kAllGpusMask : Meta(context).gpuMask;
}

void LetEveryGpuRead(const context::ContextLinks& context, const device::GpuSurface& written, uint32_t writers) {
  HwContext& hw = *context.hw;
  const uint32_t everyGpu = LowMask(hw.gpuCount());
  writers &= everyGpu;
  if (hw.gpuCount() < 2 || writers == 0 || EachGpuHasOne(written)) return;
  // In turn, so that a GPU that waits signals the next only once what it wrote itself is done too.
  for (const unsigned gpu : SetBits(everyGpu))
    if (const uint32_t others = writers & ~(1u << gpu)) WaitBetweenGpus(hw, 1u << gpu, others);
}

bool SameImage(const device::GpuSurface& a, const device::GpuSurface& b) {
  return &a == &b || (a.root && a.root == b.root && a.baseLevel == b.baseLevel && a.levelCount == b.levelCount &&
                      a.slice == b.slice);
}

namespace {

/// A depth target keeps tiles and hierarchical depth beside its depths, which a copy as of colour leaves as they were.
bool IsDepthTarget(const TargetSurfaces& image) {
  return IsDepthFormat(image.format()) && (image.companionA || !device::IsTextureKind(image.surface->resource->kind()));
}

/// The one carry of a rectangle of an image to the GPUs that do not hold it, whatever its kind: a depth target's depth
/// and stencil are drawn anew on each GPU that takes them, and the images that are sampled are copied.
bool MakeValidNow(const context::ContextLinks& context, const TargetSurfaces& image, const hw::HwRect& rect) {
  const uint32_t everyGpu = LowMask(context.hw->gpuCount());
  if (context.hw->gpuCount() < 2 || !image || rect.width <= 0 || rect.height <= 0) return true;
  const GpuSurfaceRef& surface = image.surface;
  const uint32_t holders = surface->validGpuMask & everyGpu;
  if (holders == everyGpu || holders == 0) return true;
  bool shared = false;
  if (IsDepthTarget(image)) {
    shared = SyncDepthToGpus(context, image, rect, holders);
  } else {
    const ScopedValue readers(Meta(context).gpuMask, everyGpu & ~holders);
    shared = SyncRectToGpus(context, surface, surface, rect, true);
  }
  surface->validGpuMask = shared ? everyGpu : holders;
  // A stream that waits for another GPU lets other contexts' streams run before it. A context of the share group draws
  // from its own GPU's copy as soon as the object lock is let go, so the copy is done before then.
  if (shared && context.names->isShared()) context.hw->finish();
  return shared;
}

hw::HwRect WholeOf(const device::GpuSurface& surface) {
  return {0, 0, static_cast<int32_t>(surface.width), static_cast<int32_t>(surface.height)};
}

}  // namespace

void ShareOwedImages(const context::ContextLinks& context) {
  // Taken first: a copy may itself come back here.
  const std::vector<TargetSurfaces> owed = std::exchange(Meta(context).owedToOtherGpus, {});
  bool shared = true;
  for (auto each = owed.begin(); each != owed.end(); ++each) {
    // A framebuffer object bound again shows its image through a new view: one copy carries what every view shows.
    const auto carried = std::find_if(
        owed.begin(), each, [&](const TargetSurfaces& earlier) { return SameImage(*earlier.surface, *each->surface); });
    if (carried != each) {
      each->surface->validGpuMask = uint32_t(carried->surface->validGpuMask);
      continue;
    }
    shared &= MakeValidNow(context, *each, WholeOf(*each->surface));
  }
  if (!shared) RecordGLError(context, GL_OUT_OF_MEMORY);
}

bool OweToOtherGpus(const context::ContextLinks& context, const TargetSurfaces& image) {
  if (context.hw->gpuCount() < 2 || !image) return true;
  const uint32_t everyGpu = LowMask(context.hw->gpuCount());
  const uint32_t drawing = Meta(context).gpuMask & everyGpu;
  image.surface->validGpuMask = drawing;
  // Another context of the share group may read it on its own GPU as soon as the object lock goes.
  if (context.names->isShared() || drawing == everyGpu) {
    ShareOwedImages(context);
    if (MakeValidNow(context, image, WholeOf(*image.surface))) return true;
    RecordGLError(context, GL_OUT_OF_MEMORY);
    return false;
  }
  std::vector<TargetSurfaces>& owed = Meta(context).owedToOtherGpus;
  const auto held = [&](const TargetSurfaces& each) { return each.surface == image.surface; };
  if (std::none_of(owed.begin(), owed.end(), held)) owed.push_back(image);
  if (owed.size() > kMostOwedImages) ShareOwedImages(context);
  return true;
}

const device::GpuSurface* NewestOwedView(const context::ContextLinks& context, const device::GpuSurface& image) {
  const std::vector<TargetSurfaces>& owed = Meta(context).owedToOtherGpus;
  const auto newest = std::find_if(owed.rbegin(), owed.rend(),
                                   [&](const TargetSurfaces& view) { return SameImage(*view.surface, image); });
  return newest != owed.rend() ? newest->surface.get() : nullptr;
}

bool MakeValidOnEveryGpu(const context::ContextLinks& context, const device::GpuSurfaceRef& surface,
                         const hw::HwRect& rect) {
  ShareOwedImages(context);
  return MakeValidNow(context, {surface}, rect);
}

bool ShareWithOtherGpus(const context::ContextLinks& context, const device::GpuSurfaceRef& surface,
                        const hw::HwRect& rect) {
  if (context.hw->gpuCount() < 2 || !surface) return true;
  surface->validGpuMask = Meta(context).gpuMask;
  return MakeValidOnEveryGpu(context, surface, rect);
}

GpuSurfaceRef FirstGpuViewOf(HwContext& hw, const GpuSurfaceRef& surface) {
  if (hw.gpuCount() < 2 || !surface) return surface;
  const GpuSurfaceRef peer = PeerViewOf(hw, *surface);
  return peer ? peer : surface;
}

bool CombineGpuImages(const ContextLinks& context, const GpuSurfaceRef& source, const GpuSurfaceRef& destination,
                      const HwRect& rect) {
  HwContext& hw = *context.hw;
  MetaModules& meta = Meta(context);
  if (hw.gpuCount() < 2 || meta.multiGpuMode != kCombineImagesMode || !source || !destination) return true;

  // In bands, the first GPU averages one while the second sends the next.
  const bool banded = hw.device().adapterInfo.multiGpu.linkFlag && rect.height / kCombineBands >= kLeastBandRows;
  const int32_t bandRows = banded ? rect.height / kCombineBands : rect.height;
  const ScopedValue first(meta.gpuMask, device::kFirstGpuMask);
  bool done = true;
  WaitBetweenGpus(hw, device::kSecondGpuMask, device::kFirstGpuMask);
  for (int32_t row = 0; done && row < rect.height; row += bandRows) {
    const HwRect band{rect.x, rect.y + row, rect.width, std::min(bandRows, rect.height - row)};
    done = CopyOn(context, device::kSecondGpuMask, RegionOf({source}, band), RegionOf({destination}, band));
    banded ? hw.flush() : hw.finish();
    WaitBetweenGpus(hw, device::kFirstGpuMask, device::kSecondGpuMask);
    done = done && AverageSurfaceRegions(context, RegionOf({source}, band), RegionOf({destination}, band));
  }
  WaitBetweenGpus(hw, device::kSecondGpuMask, device::kFirstGpuMask);
  banded ? hw.flush() : hw.finish();
  return done;
}

}  // namespace vek::gl
