#include "base/bits.h"
#include "base/scope.h"
#include "context/context_links.h"
#include "context/names/object_namespace.h"
#include "device/hw_context.h"
#include "gl/meta/meta_modules.h"
#include "gl/meta/multi_gpu.h"
#include "gl/meta/texture_transfer.h"
#include "gl/texture/image_target.h"
#include "gl/texture/texture_back_end.h"
#include "gl/texture/texture_object.h"

namespace vek::gl {

using context::ContextLinks;
using device::GpuSurfaceRef;

std::optional<TargetSurfaces> TextureObject::acquireRenderTarget(const ContextLinks& context,
                                                                 const ImageSelector& image) {
  const std::optional<ImageTarget> named = FindImageTarget(image.target);
  if (!named || named->target != target_) return std::nullopt;
  if (image.level < 0 || image.level >= kMaxTextureLevels) return TargetSurfaces{};

  const ImageIndex index = {named->face, image.level};
  restoreUncompressedLevels();
  // What the GPU draws here stays as it is drawn.
  recompressionDue_ = false;
  if (stretched_ && moveOutOfStorage(*context.hw)) stretched_ = false;
  if (image.slice < 0 || image.slice >= level(index).extent.depth) return TargetSurfaces{};

  GpuSurfaceRef view = beginGpuWrite(context, index, image.slice);
  // A level that the texture's storage does not hold, beyond its chain or of another size or format than the chain
  // gives it, or that no storage can be made for, as one that the chip cannot lay out, has no place to be drawn to.
  const LevelRecord& record = level(index);
  if (!view && !stretched_ && record.isDefined() && !IsCompressed(record.format) && !holds(storage_.get(), index))
    return TargetSurfaces{.undrawable = true};
  // The texture may have moved to a new storage, which the units that sample it must follow.
  if (state_ != State::Ready) Textures(context).noteChanged(*this);
  const bool needsOtherLayout =
      view && (context.hw->caps().surface.format(view->format) & format_caps::kDepthNeedsCopy);
  const GpuSurfaceRef target = needsOtherLayout ? acquireDepthTarget(context, index) : view;
  // A depth image laid out wider than the depth unit reaches is sampled, but cannot be drawn into.
  if (target && IsDepthFormat(target->format) && !device::FitsTheDepthUnit(*context.hw, *target))
    return TargetSurfaces{.undrawable = true};
  return TargetSurfaces{target};
}

void TextureObject::onDetached() {
  renewContentStamp();
  if (--attachCount_ == 0) forEachLevel([](ImageIndex, LevelRecord& record) { record.depthTarget.reset(); });
}

GpuSurfaceRef TextureObject::acquireDepthTarget(const ContextLinks& context, ImageIndex index) {
  LevelRecord& record = changeLevel(index);
  if (!record.depthTarget) {
    record.depthTarget =
        device::AllocGpuSurfaceEvicting(*context.hw, {.format = storage_->format,
                                                      .width = static_cast<uint32_t>(record.extent.width),
                                                      .height = static_cast<uint32_t>(record.extent.height),
                                                      .kind = device::ResourceKind::DepthTarget,
                                                      .usage = device::UsageClass::AnyVideo,
                                                      .tileMode = device::TileMode::Tiled});
    record.depthTargetIsStale = true;
  }
  if (depthRenderCount_ != 0) loadDepthTargets(context);
  return record.depthTarget;
}

void TextureObject::loadDepthTargets(const ContextLinks& context) {
  forEachLevel([&](ImageIndex index, LevelRecord& record) {
    if (!record.depthTarget || !record.depthTargetIsStale || !record.resident) return;
    const GpuSurfaceRef view = GetStorageLevelView(*context.hw, *storage_, index.level, index.face);
    if (view) LoadDepthTarget(context, *view, *record.depthTarget);
    record.depthTargetIsStale = false;
  });
}

void TextureObject::storeDepthTargets(const ContextLinks& context) {
  forEachLevel([&](ImageIndex index, LevelRecord& record) {
    if (!record.depthTarget || record.depthTargetIsStale || !record.resident) return;
    const GpuSurfaceRef view = GetStorageLevelView(*context.hw, *storage_, index.level, index.face);
    if (!view) return;
    // Each linked GPU that holds what was drawn writes its own copy of the image back. The others are owed the image
    // as they are owed the target, and are given it before they may sample it.
    const uint32_t everyGpu = LowMask(context.hw->gpuCount());
    const uint32_t holders = record.depthTarget->validGpuMask & everyGpu;
    const ScopedValue writers(Meta(context).gpuMask, holders ? holders : Meta(context).gpuMask);
    if (RestoreDepthTextureLayout(context, *record.depthTarget, *view) && holders != 0 && holders != everyGpu)
      OweToOtherGpus(context, {view});
  });
}

void TextureObject::beginDepthRendering(const ContextLinks& context) {
  if (depthRenderCount_++ == 0) loadDepthTargets(context);
}

void TextureObject::endDepthRendering(const ContextLinks& context) {
  if (--depthRenderCount_ == 0) storeDepthTargets(context);
}

/// What was drawn into the images is in this context's stream. A context that shares the texture may copy its images
/// as soon as the object lock is let go, so the draws must reach the GPU first.
void TextureObject::endRendering(const ContextLinks& context) {
  --renderCount_;
  renewContentStamp();
  if (context.names->isShared()) context.hw->flush();
}

}  // namespace vek::gl
