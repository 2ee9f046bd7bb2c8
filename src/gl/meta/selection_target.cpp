/*
 * Gives selection its own depth-stencil surface and has the framebuffer state send drawing there
 * between `begin` and `end`. The first successful `begin` makes the surface and its framebuffer,
 * and they stay for later rounds until `release`. After `begin`, `clear` resets both records
 * through the meta drawing, the primitives are drawn, and `depthRange` reduces the whole surface
 * to two extremes.
 */
#include "gl/meta/selection_target.h"

#include <utility>

#include "config/settings.h"
#include "context/context_links.h"
#include "context/names/object_lock.h"
#include "gl/framebuffer/framebuffer_state.h"
#include "gl/meta/meta_modules.h"

namespace vek::gl {

using context::NamespaceSection;

bool SelectionTarget::begin() {
  const NamespaceSection section(*links_.names);
  device::HwContext& hw = *links_.hw;
  if (!depth_) {
    // Two squares of 256 make a surface of 512 by 256. A failed allocation returns before drawing
    // is diverted, and the next `begin` tries again.
    depth_.surface = device::AllocGpuSurfaceEvicting(hw, {.format = SurfaceFormat::Depth24Stencil8,
                                                          .width = 2 * kSide,
                                                          .height = kSide,
                                                          .kind = device::ResourceKind::DepthTarget,
                                                          .usage = device::UsageClass::Anywhere,
                                                          .tileMode = device::TileMode::Tiled});
    if (!depth_) return false;
    framebuffer_ = MakeRef<device::HwFramebuffer>(hw);
    framebuffer_->setDepthStencil(hw, AttachmentOf(depth_));
  }
  Framebuffers(links_).divertDrawing(framebuffer_.get());
  const context::WindowRect view = ViewportOf(Record::Nearest);
  // Only the nearest record's viewport is set here; the farthest record's comes from `ViewportOf`,
  // without this height offset.
  links_.renderState->setViewportRect(static_cast<float>(view.x), static_cast<float>(view.y),
                                      static_cast<float>(view.width),
                                      static_cast<float>(view.height) + config::CurrentSettings.ViewportHeightOffset);
  return true;
}

void SelectionTarget::end() { Framebuffers(links_).divertDrawing(nullptr); }

bool SelectionTarget::clear() {
  const NamespaceSection section(*links_.names);
  // Depths lie between 0 and 1, so 1 loses to whatever is nearer and 0 to whatever is farther.
  for (const auto& [record, depth] : {std::pair{Record::Nearest, 1.0f}, {Record::Farthest, 0.0f}}) {
    const float left = static_cast<float>(ViewportOf(record).x);
    if (!Meta(links_).draw({.target = {.depthStencil = AttachmentOf(depth_)},
                            .writes = {.colorMask = kNoColorWrites, .depth = depth, .stencilMask = UINT8_MAX},
                            .area = {left, 0, kSide, kSide}}))
      return false;
  }
  return true;
}

std::optional<DepthExtremes> SelectionTarget::depthRange() {
  const NamespaceSection section(*links_.names);
  // A pixel drawn in the nearest record holds a depth no greater than any drawn at it, and one of the farthest record
  // a depth no less: so the extremes of both together are those of what was drawn.
  return ComputeDepthRange(links_, depth_);
}

void SelectionTarget::release() {
  // An empty `depth_` is what makes the next `begin` allocate again.
  framebuffer_.reset();
  depth_ = {};
}

}  // namespace vek::gl
