#pragma once

#include "device/query/occlusion_query.h"
#include "gl/state/groups/gpu_override_group.h"
#include "gl/vertex/render_mode_state.h"

namespace vek::gl {

/// Selection by drawing. The context's primitives go into the selection target, under per-fragment state that lets
/// each of them count. That state is an override of what the GPU sees: the application's own stays as it sets it.
class GpuSelection {
 public:
  explicit GpuSelection(const context::ContextLinks& links);

  /// False, with nothing changed, when there is no memory for the target.
  bool begin();
  /// What has been drawn since the last call, if anything has.
  std::optional<HitDepths> collect();
  /// Gives the application its framebuffer back, and the GPU the application's state.
  void finish();

 private:
  void restart();

  const context::ContextLinks& links_;
  Ref<device::HwOcclusionQuery> query_;
};

}  // namespace vek::gl
