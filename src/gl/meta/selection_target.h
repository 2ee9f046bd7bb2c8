#pragma once

#include "context/state/window_rect.h"
#include "device/state/framebuffer.h"
#include "gl/meta/depth_downsample.h"

namespace vek::gl {

/// The small depth-stencil target that primitives are drawn into while the GPU does the selection. It holds two
/// squares side by side, each of them a record of the depths that were drawn: the left one keeps the nearest at each
/// pixel, the right one the farthest.
class SelectionTarget {
 public:
  enum class Record { Nearest, Farthest };

  explicit SelectionTarget(const context::ContextLinks& links) : links_(links) {}

  /// Makes it the render state's framebuffer, and the viewport that of the nearest record. False, with nothing
  /// changed, when there is no memory for it.
  bool begin();
  /// The draw framebuffer takes its place again. The viewport is the caller's to restore.
  void end();

  // These two need a `begin` that has succeeded.
  /// Each record to the depth that any drawn depth replaces, and stencil 0.
  bool clear();
  /// The nearest and the farthest depth of what has been drawn, if that has set the stencil.
  std::optional<DepthExtremes> depthRange();

  void release();

  /// Where the primitives are drawn for a record: a square of `kView` pixels in the one of `kSide` that holds it, so
  /// that a point on the right or top edge of the view still draws within its own record.
  static constexpr context::WindowRect ViewportOf(Record record) {
    return {record == Record::Nearest ? 0 : static_cast<int32_t>(kSide), 0, kView, kView};
  }

  static constexpr uint32_t kSide = 256;
  static constexpr uint32_t kView = kSide - 1;

 private:
  const context::ContextLinks& links_;
  TargetSurfaces depth_;
  Ref<device::HwFramebuffer> framebuffer_;
};

}  // namespace vek::gl
