/*
 * Serves hooks that work on the depth buffer's hierarchy surface, on the window's depth override
 * and on values kept with textures. `CreateSavedSurfaces` pairs a new hierarchy surface with the
 * current one, and the two bind functions then switch the draw framebuffer between them.
 * `DrawHookPointGrid` draws with whichever is attached at that moment. Framebuffer attachments and
 * textures are changed under a `NamespaceSection`, which the public functions or their helpers
 * open themselves.
 */
#include "gl/meta/app_hook_operations.h"

#include <algorithm>

#include "context/context_links.h"
#include "context/names/object_lock.h"
#include "gl/framebuffer/framebuffer_state.h"
#include "gl/meta/meta_modules.h"
#include "gl/state/state_record.h"
#include "gl/texture/texture_back_end.h"

namespace vek::gl {

using context::ContextLinks;
using context::NamespaceSection;
using device::GpuSurfaceRef;
using device::ResourceKind;
using device::UsageClass;
using hw::HwRect;

namespace {

/// The rectangle of the draw framebuffer's first buffer that has a surface.
HwRect DrawableRectOf(const ContextLinks& context) {
  // Without any target the rectangle is empty, so callers must cope with a width and height of 0.
  // The image's origin is dropped and its size kept.
  const TargetSurfaces& first = Framebuffers(context).draw().firstTarget();
  if (!first) return {};
  const HwRect image = first.surface->resource->originRect(*context.hw);
  return {0, 0, image.width, image.height};
}

// Swaps the second companion of the depth attachment and leaves the rest as `AttachmentOf` builds
// it. An empty `hierarchy` detaches the companion; without a depth buffer nothing happens.
void AttachHierarchy(const ContextLinks& context, const GpuSurfaceRef& hierarchy) {
  const NamespaceSection section(*context.names);
  FramebufferObject& framebuffer = Framebuffers(context).draw();
  const TargetSurfaces& depth = framebuffer.depthStencil();
  if (!depth) return;
  device::TargetAttachment attachment = AttachmentOf(depth);
  attachment.secondCompanion = hierarchy ? hierarchy->resource : nullptr;
  // The change goes to the hardware framebuffer alone. The GL object's `companionB` still names
  // the original surface, which is why tests of it elsewhere are unaffected by the swap.
  framebuffer.hardware().setDepthStencil(*context.hw, attachment);
  // Marks the framebuffer state as changed, since the attachment was altered behind the tracked
  // state.
  context.hw->state().markDirty(device::HwDirty::Framebuffer);
}

/// Chips whose depth tiles do not lie in memory of their own.
constexpr bool KeepsTilesOnChip(ChipFamily family) {
  constexpr ChipFamily kFamilies[] = {13, 14, 16, 17, 18, 19, 20, 21, 22};
  return std::ranges::find(kFamilies, family) != std::end(kFamilies);
}

void SetTextureHookPair(const ContextLinks& context, GLenum target, int unit, size_t which, TextureHookPair pair) {
  const std::optional<shader::TextureTarget> bound = kTextureTargets.find(target);
  // An unknown target or a unit out of range is ignored without a GL error. `unit` is signed, so
  // it needs the lower bound too.
  if (!bound || unit < 0 || unit >= context::kMaxTextureImageUnits) return;
  const NamespaceSection section(*context.names);
  // The pair is set on the texture bound at the time of the call, so binding another texture to
  // the unit later does not carry it over.
  Textures(context).bound(unit, *bound).setHookPair(which, pair);
}

}  // namespace

// Returns null when the chip has no hierarchical depth, when the draw framebuffer has no depth
// buffer with a `companionB`, or when the allocation fails. The bind functions take a reference,
// so the caller has to test for null first.
std::unique_ptr<SavedSurfaces> CreateSavedSurfaces(const ContextLinks& context) {
  device::HwContext& hw = *context.hw;
  if (!hw.caps().surface.hierarchicalDepth) return nullptr;
  const NamespaceSection section(*context.names);
  const TargetSurfaces& depth = Framebuffers(context).draw().depthStencil();
  if (!depth || !depth.companionB) return nullptr;

  // The size comes from the first target that has a surface, which need not be the depth buffer.
  const HwRect rect = DrawableRectOf(context);
  const device::GpuSurfaceDesc desc = {.format = SurfaceFormat::Depth24Stencil8,
                                       .width = static_cast<uint32_t>(rect.width),
                                       .height = static_cast<uint32_t>(rect.height),
                                       .kind = ResourceKind::HierarchicalDepth,
                                       .usage = UsageClass::Anywhere,
                                       .samples = 1};
  GpuSurfaceRef saved = device::AllocGpuSurfaceEvicting(hw, desc, 1, depth.surface.get());
  if (!saved) return nullptr;
  // The current companion is kept beside the new surface so that `BindSourceSurface` can put it
  // back.
  return std::make_unique<SavedSurfaces>(SavedSurfaces{std::move(saved), depth.companionB});
}

// Later depth drawing uses the new surface as its hierarchy until `BindSourceSurface` undoes this.
void BindSavedSurface(const ContextLinks& context, const SavedSurfaces& surfaces) {
  AttachHierarchy(context, surfaces.saved);
}

// Attaches the companion recorded at creation, not one looked up now, so a pair belongs with the
// depth buffer it was made from.
void BindSourceSurface(const ContextLinks& context, const SavedSurfaces& surfaces) {
  AttachHierarchy(context, surfaces.source);
}

bool DrawHookPointGrid(const ContextLinks& context) {
  constexpr int32_t kRowsApart = 8;
  constexpr float kBandHeight = 2, kBandCentre = 3.5f;
  const NamespaceSection section(*context.names);
  const FramebufferObject& framebuffer = Framebuffers(context).draw();
  if (!framebuffer.depthStencil().companionB) return true;

  const HwRect rect = DrawableRectOf(context);
  // As wide as the drawable, rounded up to an even width, and centred on it.
  const auto width = static_cast<float>(std::max((rect.width + 1) & ~1, 1));
  const MetaWrites nothing = {.colorMask = kNoColorWrites};
  // The bound is inclusive so that a partial last group of rows gets its band. A height of 20
  // gives bands 0 to 2, the last from 18.5 to 20.5; with a height of 16 the last lies wholly
  // outside.
  for (int32_t band = 0; band <= rect.height / kRowsApart; ++band) {
    // For an odd width the band sticks out by half a pixel on each side: a width of 101 becomes
    // 102, starting at x = -0.5.
    const MetaRect area = {(static_cast<float>(rect.width) - width) / 2,
                           static_cast<float>(band * kRowsApart) + kBandCentre - kBandHeight / 2, width, kBandHeight};
    // The target is the whole hardware framebuffer rather than one attachment, so the hierarchy
    // set by `AttachHierarchy` takes part in the draw.
    if (!Meta(context).draw({.target = {.framebuffer = &framebuffer.hardware()}, .writes = nothing, .area = area}))
      return false;
  }
  return true;
}

// Finds out by trial: it allocates a small depth target and then tiles for it, and answers true if
// either fails. Chips that `KeepsTilesOnChip` lists answer false without allocating.
bool DepthSurfacesFail(const ContextLinks& context) {
  device::HwContext& hw = *context.hw;
  if (KeepsTilesOnChip(hw.chipFamily())) return false;
  const NamespaceSection section(*context.names);
  device::GpuSurfaceDesc desc = {.format = SurfaceFormat::Depth24Stencil8,
                                 .width = 8,
                                 .height = 8,
                                 .kind = ResourceKind::DepthTarget,
                                 .usage = UsageClass::Anywhere,
                                 .tileMode = device::TileMode::Tiled,
                                 .orientation = device::Orientation::TopDown,
                                 .samples = 1};
  const GpuSurfaceRef target = device::AllocGpuSurfaceEvicting(hw, desc);
  if (!target) return true;
  // The tiles reuse the target's description with another kind and usage, and are allocated with
  // that target, so it must still be alive here.
  desc.kind = ResourceKind::DepthTiles;
  desc.usage = UsageClass::Video;
  return !device::AllocGpuSurfaceEvicting(hw, desc, 1, target.get());
}

void SetUnitPrimarySurface(const ContextLinks& context, bool shows) {
  const NamespaceSection section(*context.names);
  // The unit is the one that the GL state has active, unlike the texture hook pairs, whose unit is
  // a parameter.
  Textures(context).showFrontSurface(context.state->texture.activeUnit, shows);
}

void SetWindowDepthOverride(const ContextLinks& context, uint32_t value) {
  BackEndFramebufferState& framebuffers = Framebuffers(context);
  // An unchanged value returns before the lock and leaves the framebuffer state clean.
  if (framebuffers.windowDepthOverride == value) return;
  framebuffers.windowDepthOverride = value;
  const NamespaceSection section(*context.names);
  // The hardware learns just whether the value is above 0; the number itself stays in
  // `windowDepthOverride`. The window's framebuffer is set even while a framebuffer object is
  // being drawn to.
  framebuffers.windowDraw().hardware().setTargetProperty(*context.hw, device::TargetProperty::DepthOverride, value > 0);
  context.hw->state().markDirty(device::HwDirty::Framebuffer);
}

// Sets pair 0 of the texture, leaving pair 1 to `SetTextureHookPairB`. The integer and the float
// are replaced together.
void SetTextureHookPairA(const ContextLinks& context, GLenum target, int unit, int32_t integer, float value) {
  SetTextureHookPair(context, target, unit, 0, {integer, value});
}

void SetTextureHookPairB(const ContextLinks& context, GLenum target, int unit, int32_t integer, float value) {
  SetTextureHookPair(context, target, unit, 1, {integer, value});
}

}  // namespace vek::gl
