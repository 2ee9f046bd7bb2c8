#pragma once

#include "device/state/framebuffer.h"
#include "gl/meta/depth_downsample.h"

namespace vek::gl {

/// The small depth-stencil target that primitives are drawn into while the GPU does the selection.
class SelectionTarget {
 public:
  explicit SelectionTarget(const context::ContextLinks& links) : links_(links) {}

  /// Makes it the render state's framebuffer and viewport. False, with nothing changed, when there is no memory for it.
  bool begin();
  /// The draw framebuffer takes its place again. The viewport is the caller's to restore.
  void end();

  // These two need a `begin` that has succeeded.
  /// To the far depth and stencil 0.
  bool clear();
  /// Of what has been drawn, if that has set the stencil.
  std::optional<DepthExtremes> depthRange();

  void release();

  /// The target is square, and the primitives are drawn over the whole of it.
  static constexpr uint32_t kSide = 256;

 private:
  const context::ContextLinks& links_;
  TargetSurfaces depth_;
  Ref<device::HwFramebuffer> framebuffer_;
};

}  // namespace vek::gl
