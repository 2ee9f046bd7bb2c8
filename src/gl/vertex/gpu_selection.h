#pragma once

#include "device/query/occlusion_query.h"
#include "gl/state/attrib/attrib_stacks.h"
#include "gl/vertex/render_mode_state.h"

namespace vek::gl {

/// Selection by drawing. The context's primitives go into the selection target, under per-fragment state that lets
/// each of them count.
class GpuSelection {
 public:
  explicit GpuSelection(const context::ContextLinks& links);

  /// False, with nothing changed, when there is no memory for the target.
  bool begin();
  /// What has been drawn since the last call, if anything has.
  std::optional<HitDepths> collect();
  /// Gives the application its state and its framebuffer back.
  void finish();
  /// The viewport the application had set: the state's own is the selection target's while the GPU selects.
  const context::WindowRect& applicationViewport() const { return applicationViewport_; }

 private:
  void overrideState();
  void restart();

  const context::ContextLinks& links_;
  SavedGroups saved_;
  Ref<device::HwOcclusionQuery> query_;
  context::WindowRect applicationViewport_;
};

}  // namespace vek::gl
