/*
 * Turns a rectangle of a colour or depth target into a region that a shader can sample. A
 * single-sampled colour buffer is handed out as it is, once synchronised; a multisampled one is
 * resolved into the window's own resolved surface or into a temporary twin. Depth is expanded in
 * place, resolved by raw fetch or copied by the chip. The twins are kept with the context's meta
 * modules and used again by later calls, and a step that fails travels back as an empty region.
 */
#include "gl/meta/read_source.h"

#include "context/context_links.h"
#include "context/context_root.h"
#include "gl/framebuffer/framebuffer_state.h"
#include "gl/meta/meta_modules.h"
#include "gl/meta/multi_gpu.h"
#include "gl/meta/region_copy.h"
#include "gl/meta/resolve.h"
#include "gl/meta/target_passes.h"
#include "gl/state/drawable.h"
#include "gl/surface_calls.h"

namespace vek::gl {

using context::ContextLinks;
using device::GpuSurfaceRef;
using device::HwContext;
using device::ResourceKind;
using hw::HwRect;

namespace {

/// A surface below this size cannot keep the tiling of a larger one.
constexpr uint32_t kLeastTiledSide = 32;

/// A single-sampled surface in which each pixel has the place that it has in the target.
device::GpuSurfaceDesc TwinOf(const TargetSurfaces& target, ResourceKind kind) {
  const device::HwResource& resource = *target.surface->resource;
  // The shorter side decides: 256x16 gives up the source's tile mode, while 256x32 keeps it.
  const bool small = std::min(resource.width(), resource.height()) < kLeastTiledSide;
  return {.format = resource.format(),
          .width = resource.width(),
          .height = resource.height(),
          .kind = kind,
          .usage = device::UsageClass::Anywhere,
          .tileMode = small ? device::TileMode::Tiled : resource.desc().tileMode,
          .orientation = resource.desc().layoutOption};
}

/// The twin of a display's buffer is no drawable, so the window's place in it has to be added.
SurfaceRegion RegionInTwin(const HwContext& hw, const TargetSurfaces& target, const GpuSurfaceRef& twin, HwRect rect) {
  // With the window's image at (100, 50) in the buffer, a rectangle at (10, 20) lies at (110, 70)
  // in the twin.
  const HwRect image = device::GetHwResourceRect(hw, *target.surface->resource);
  rect.x += image.x;
  rect.y += image.y;
  return RegionOf({twin}, rect);
}

// The companions come as a pair or not at all. If either cannot be had, the colour surface is
// returned alone, so that no failure is reported; an empty result means that the colour surface
// itself is missing.
TargetSurfaces ResolveTemporary(const ContextLinks& context, const TargetSurfaces& source) {
  HwContext& hw = *context.hw;
  MetaModules::Temporaries& kept = Meta(context).temporaries;
  TargetSurfaces twin{kept.blitColor.get(hw, TwinOf(source, ResourceKind::ColorTarget))};
  if (!twin || !hw.caps().surface.fragmentSurfaces) return twin;

  device::GpuSurfaceDesc companion = TwinOf(source, ResourceKind::Fragments);
  companion.usage = device::UsageClass::Video;
  companion.samples = source.samples();
  twin.companionB = kept.blitFragments.get(hw, companion, twin.surface.get());
  companion.kind = ResourceKind::ColorTiles;
  twin.companionA = kept.blitTiles.get(hw, companion, twin.surface.get());
  return twin.companionA && twin.companionB ? twin : TargetSurfaces{twin.surface};
}

// The resolve takes the rectangle in the source's own coordinates; the window's offset is added to
// the returned region alone.
SurfaceRegion ResolveIntoTemporary(const ContextLinks& context, const TargetSurfaces& source, const HwRect& rect) {
  const TargetSurfaces twin = ResolveTemporary(context, source);
  if (!twin || !ResolveMultisampleRect(context, source, twin, rect)) return {};
  return RegionInTwin(*context.hw, source, twin.surface, rect);
}

}  // namespace

WindowReadSection::WindowReadSection(const ContextLinks& context) {
  const BackEndFramebufferState& framebuffers = Framebuffers(context);
  wp::wpSurface* const read = context.root->readSurface;
  if (!read || !framebuffers.isWindow(framebuffers.read())) return;
  // Members are destroyed in reverse order, so the frame locks are released before this section
  // ends.
  objects_.emplace(*context.names);
  const SurfaceCalls& surfaces = InstalledSurfaceCalls();
  // Deferred, because at this point it is not known whether a second lock has to be taken along
  // with this one.
  read_ = std::unique_lock(surfaces.frameLock(*read), std::defer_lock);
  wp::wpSurface* const draw = context.root->drawSurface;
  if (!draw || draw == read) {
    read_.lock();
    return;
  }
  draw_ = std::unique_lock(surfaces.frameLock(*draw), std::defer_lock);
  std::lock(read_, draw_);
}

// The section taken here ends with the function, which is why the caller needs one of its own for
// the copies that follow. The frame locks are recursive, so the two can nest on one thread.
SurfaceRegion PrepareReadSurface(const ContextLinks& context, const HwRect& rect) {
  const WindowReadSection held(context);
  const BackEndFramebufferState& framebuffers = Framebuffers(context);
  const TargetSurfaces& source = framebuffers.read().readColor();
  const ReadFromReadDrawable readDrawable(context);
  if (source) framebuffers.noteReadingGpus(*source.surface);
  if (source.samples() == 1)
    return SyncWholeDrawable(context, source.surface) ? RegionOf(source, rect) : SurfaceRegion();

  // The window's samples may hold an older picture than its image, as after a swap on linked GPUs.
  if (framebuffers.isWindow(framebuffers.read()) && context.root->readSurface)
    PrepareSurfaceRead(*context.root->readSurface, framebuffers.read().readBuffer());
  const WindowSurfaces& window = framebuffers.windowSurfaces;
  const GpuSurfaceRef& resolved = window.resolvedColor;
  // The window's resolved surface serves when the draw window's buffer of this name is the very
  // source being read. Any other source, or a window without such a surface, goes through a
  // temporary.
  if (!resolved || framebuffers.windowDraw().color(framebuffers.read().readBuffer()) != source)
    return ResolveIntoTemporary(context, source, rect);
  // Unlike a twin, this surface takes the rectangle without an added offset.
  if (!ResolveMultisampleRect(context, source, {resolved, window.companionA, window.companionB}, rect)) return {};
  if (Meta(context).multiGpuMode == kCombineImagesMode && window.combinedColor) {
    const bool combined = CombineGpuImages(context, resolved, window.combinedColor, rect);
    return combined ? RegionOf({window.combinedColor}, rect) : SurfaceRegion();
  }
  return SyncWholeDrawable(context, resolved) ? RegionOf({resolved}, rect) : SurfaceRegion();
}

SurfaceRegion PrepareDepthSource(const ContextLinks& context, const TargetSurfaces& depth, const HwRect& rect) {
  HwContext& hw = *context.hw;
  std::optional<ReadFromReadDrawable> readDrawable;
  TakeWindowDepth(context, depth);
  if (depth.surface->resource->isDrawable()) readDrawable.emplace(context);
  const bool ownLayout = hw.caps().surface.format(depth.format()) & format_caps::kDepthNeedsCopy;
  // Here the target itself is sampled. Values that a fast clear left pending have to be written
  // into it first, which is what the expansion is for.
  if (!ownLayout && depth.samples() == 1)
    return ExpandDepth(context, depth, rect) ? RegionOf(depth, rect) : SurfaceRegion();
  if (ReadsDepthByRawFetch(hw, depth)) {
    const GpuSurfaceRef resolved =
        Meta(context).temporaries.depthResolve.get(hw, TwinOf(depth, ResourceKind::Texture2D));
    // A missing surface or a failed expansion ends the call, whereas a failed resolve goes on to
    // the copy below.
    if (!resolved || !ExpandDepth(context, depth, rect)) return {};
    // Without the views or the program, the chip's own copy still serves.
    if (ResolveDepthByRawFetch(context, depth, *resolved, rect)) return RegionInTwin(hw, depth, resolved, rect);
  }

  // Reached by depth in a layout of its own and by multisampled depth that the raw fetch did not
  // serve. The twin is a texture with the target's format and full size, so the rectangle keeps
  // its place but for the window's offset.
  const GpuSurfaceRef copy = Meta(context).temporaries.depthCopy.get(hw, TwinOf(depth, ResourceKind::Texture2D));
  if (!copy || !CopyDepthStencilToColor(context, depth, {copy}, rect)) return {};
  return RegionInTwin(hw, depth, copy, rect);
}

}  // namespace vek::gl
