#pragma once

#include "device/query/occlusion_query.h"
#include "device/state/render_shadow.h"
#include "gl/meta/selection_target.h"
#include "gl/state/groups/gpu_override_group.h"
#include "gl/vertex/primitive_modes.h"
#include "gl/vertex/render_mode_state.h"

namespace vek::device {
class HwRenderState;
}

namespace vek::gl {

/// The render state of one draw's passes into the selection target, given back when they end. Each pass draws
/// polygons as the corners that are left of them once the view has cut them, and every corner as a point of one pixel
/// at the corner's depth; the pass of a record draws into its square, under its depth test.
class SelectionPasses {
 public:
  SelectionPasses(device::HwRenderState& state, PrimitiveClass primitives);
  SelectionPasses(const SelectionPasses&) = delete;
  SelectionPasses& operator=(const SelectionPasses&) = delete;
  ~SelectionPasses();

  void enter(SelectionTarget::Record record);

 private:
  device::HwRenderState& state_;
  bool polygons_;
  hw::HwViewport viewport_;
  hw::HwCompare depthFunc_;
  std::array<hw::HwPolygonMode, 2> polygonMode_;
  float pointWidth_, pointHeight_, pointSizeMin_, pointSizeMax_;
};

/// Selection by drawing. The context's primitives go into the selection target, under per-fragment state that lets
/// each of them count. That state is an override of what the GPU sees: the application's own stays as it sets it.
///
/// A primitive that meets the view hits, at the least and the greatest depth of the corners that it has once cut by
/// the view. The corners say that for every primitive however little of it the view holds, where its fragments may
/// cover no sample at all: so each draw goes to the target as its corners, and lines as themselves too, since the
/// GPU does not make a point where the view cuts a line. A draw goes into both records.
class GpuSelection {
 public:
  explicit GpuSelection(const context::ContextLinks& links);

  /// False, with nothing changed, when there is no memory for the target.
  bool begin();
  /// What has been drawn since the last call, if anything has.
  std::optional<HitDepths> collect();
  /// Gives the application its framebuffer back, and the GPU the application's state.
  void finish();

  /// `draw` draws the call in the primitive mode that it is given.
  template <class Draw>
  void drawEachWay(GLenum mode, Draw&& draw) {
    const PrimitiveClass primitives = RulesOf(mode).primitiveClass;
    SelectionPasses passes(renderState(), primitives);
    for (const auto record : {SelectionTarget::Record::Nearest, SelectionTarget::Record::Farthest}) {
      passes.enter(record);
      draw(mode);
      if (primitives == PrimitiveClass::Lines) draw(GLenum{GL_POINTS});
    }
  }

 private:
  void restart(bool clearTarget);
  device::HwRenderState& renderState() const;

  const context::ContextLinks& links_;
  Ref<device::HwOcclusionQuery> query_;
};

}  // namespace vek::gl
