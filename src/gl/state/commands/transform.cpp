/*
 * Sets the viewport, depth range, clip planes and tessellation controls. The viewport is stored as
 * a group value, while the others go on to the hardware helpers right after the store. Clip planes
 * are kept in eye space: ClipPlaneCore transforms its input, and SetEyeClipPlane takes a plane
 * that is there already.
 */
#include "gl/state/commands/transform.h"

#include <algorithm>

#include "gl/state/commands/matrices.h"
#include "gl/state/conversions.h"
#include "gl/state/draw_state_commit.h"
#include "gl/state/drawable.h"
#include "gl/state/gl_error.h"
#include "gl/state/hardware_state.h"
#include "gl/state/state_record.h"
#include "program/tracked/tracked_setters.h"

namespace vek::gl {
namespace {

/// Geometry that lies in the plane y = 0 is common, and must not be lost to rounding when that plane clips it.
constexpr float kGroundPlaneBias = 0.0007f;

}  // namespace

void ViewportCore(GLStateRecord& state, GLint x, GLint y, GLsizei width, GLsizei height) {
  if (width < 0 || height < 0) return RecordGLError(state, GL_INVALID_VALUE);
  const auto [maxWidth, maxHeight] = state.limits.maxViewportDims;
  // Sizes past the limit are cut without an error: with a limit of 8192, a width of 10000 becomes
  // 8192. Cutting before the comparison lets a repeated oversized call count as unchanged.
  const context::WindowRect viewport = {x, y, std::min(width, maxWidth), std::min(height, maxHeight)};
  if (viewport == state.transform.viewport) return;
  // A new viewport is often the first sign that the window has been resized.
  SyncDrawWindow(state);
  SetGroupValue(state, StateGroup::Transform, state.transform.viewport, viewport);
}

void DepthRangeCore(GLStateRecord& state, double zNear, double zFar) {
  context::TransformGroup& transform = state.transform;
  // Each end is clamped on its own and their order is kept, so near may be greater than far.
  if (!StoreIfChanged(transform.depthRange, {ClampFloat(zNear, 0, 1), ClampFloat(zFar, 0, 1)})) return;
  // The programs get the applied viewport, which is a separate field from the one that
  // ViewportCore stores.
  program::UpdateViewportTrackedState(state.programs(), transform.appliedViewport, transform.depthRange);
  SendViewport(state);
}

void ClipPlaneCore(GLStateRecord& state, GLenum plane, const GLdouble* equation) {
  const GLenum index = plane - GL_CLIP_PLANE0;
  if (index >= context::kMaxClipPlanes) return RecordGLError(state, GL_INVALID_ENUM);
  Vec4 objectPlane;
  std::transform(equation, equation + 4, objectPlane.begin(), [](double v) { return static_cast<float>(v); });
  // The match is exact and is made in object space, before the transform. The plane then keeps
  // points with -y + 0.0007 >= 0, so y = 0 lies just inside it.
  if (objectPlane == Vec4{0, -1, 0, 0}) objectPlane[3] = kGroundPlaneBias;
  SetEyeClipPlane(state, static_cast<int>(index), PlaneToEyeSpace(state, objectPlane));
}

void SetEyeClipPlane(GLStateRecord& state, int plane, const Vec4& eyePlane) {
  if (!StoreIfChanged(state.transform.clipPlanes[plane], eyePlane)) return;
  program::SetClipPlaneTrackedEntry(state.programs(), plane, eyePlane);
  // Only the index is passed, so the new plane must already be in the state.
  StoreClipPlaneForHw(state, plane);
}

void GetClipPlaneCore(GLStateRecord& state, GLenum plane, GLdouble* equation) {
  const GLenum index = plane - GL_CLIP_PLANE0;
  if (index >= context::kMaxClipPlanes) return RecordGLError(state, GL_INVALID_ENUM);
  // The result is the eye-space plane, not the equation given to ClipPlaneCore.
  WriteParameter(state.transform.clipPlanes[index].data(), {4}, equation);
}

void TessellationModeQELXCore(GLStateRecord& state, GLenum mode) {
  if (mode != kDiscreteTessellation && mode != kContinuousTessellation) return RecordGLError(state, GL_INVALID_VALUE);
  state.buffers.tessellationMode = mode;
  SendTessellation(state);
}

void TessellationFactorQELXCore(GLStateRecord& state, float factor) {
  // The limit follows the mode at the time of the call: a factor of 20 is stored as 14 in discrete
  // mode and as 15 in continuous mode, and 0 becomes 1 in both.
  const float limit = state.buffers.tessellationMode == kDiscreteTessellation ? 14 : 15;
  state.buffers.tessellationFactor = std::clamp(factor, 1.0f, limit);
  SendTessellation(state);
}

}  // namespace vek::gl
