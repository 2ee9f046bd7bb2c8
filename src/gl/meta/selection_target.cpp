#include "gl/meta/selection_target.h"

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
    depth_.surface = device::AllocGpuSurfaceEvicting(hw, {.format = SurfaceFormat::Depth24Stencil8,
                                                          .width = kSide,
                                                          .height = kSide,
                                                          .kind = device::ResourceKind::DepthTarget,
                                                          .usage = device::UsageClass::Anywhere,
                                                          .tileMode = device::TileMode::Tiled});
    if (!depth_) return false;
    framebuffer_ = MakeRef<device::HwFramebuffer>(hw);
    framebuffer_->setDepthStencil(hw, AttachmentOf(depth_));
  }
  Framebuffers(links_).divertDrawing(framebuffer_.get());
  links_.renderState->setViewportRect(0, 0, kSide, kSide + config::CurrentSettings.ViewportHeightOffset);
  return true;
}

void SelectionTarget::end() { Framebuffers(links_).divertDrawing(nullptr); }

bool SelectionTarget::clear() {
  const NamespaceSection section(*links_.names);
  return Meta(links_).draw({.target = {.depthStencil = AttachmentOf(depth_)},
                            .writes = {.colorMask = kNoColorWrites, .depth = 1, .stencilMask = UINT8_MAX},
                            .area = {0, 0, kSide, kSide}});
}

std::optional<DepthExtremes> SelectionTarget::depthRange() {
  const NamespaceSection section(*links_.names);
  return ComputeDepthRange(links_, depth_);
}

void SelectionTarget::release() {
  framebuffer_.reset();
  depth_ = {};
}

}  // namespace vek::gl
