/*
 * Checks and stores the point, line and polygon parameters of the raster group. Plain values end
 * in SetGroupValue, while point parameters that programs read go through SetPointParameter, which
 * also refreshes the tracked program state. The integer and single-value point entries end in
 * PointParameterfvCore, so the values are checked there. A refused argument records a GL error and
 * leaves the state as it was.
 */
#include "gl/state/commands/rasterization.h"

#include <algorithm>

#include "gl/state/conversions.h"
#include "gl/state/gl_error.h"
#include "gl/state/hardware_codes.h"
#include "gl/state/hardware_state.h"
#include "gl/state/state_record.h"
#include "program/tracked/tracked_setters.h"

namespace vek::gl {
namespace {

void SetSize(GLStateRecord& state, float& field, float size) {
  // Zero is refused as well as negative sizes, while a small size such as 0.5 is stored as given,
  // without clamping.
  if (size <= 0) return RecordGLError(state, GL_INVALID_VALUE);
  SetGroupValue(state, StateGroup::Raster, field, size);
}

/// For the parameters that programs read. Tells whether there was a change.
template <class T>
bool SetPointParameter(GLStateRecord& state, T& field, const T& value) {
  // An equal value stops here, so the tracked state is rebuilt only after a real change.
  if (!StoreIfChanged(field, value)) return false;
  program::UpdatePointTrackedState(state.programs(), state.raster);
  return true;
}

}  // namespace

void PointSizeCore(GLStateRecord& state, float size) { SetSize(state, state.raster.pointSize, size); }

void PointParameterfvCore(GLStateRecord& state, GLenum pname, const GLfloat* params) {
  context::RasterGroup& raster = state.raster;
  // Only the two size limits and the attenuation can set this; a new fade threshold reaches the
  // programs but does not mark the auxiliary texture state.
  bool rangeChanged = false;
  switch (pname) {
    case GL_POINT_SIZE_MIN:
    case GL_POINT_SIZE_MAX:
      if (params[0] < 0) return RecordGLError(state, GL_INVALID_VALUE);
      rangeChanged =
          SetPointParameter(state, pname == GL_POINT_SIZE_MIN ? raster.pointSizeMin : raster.pointSizeMax, params[0]);
      break;
    case GL_POINT_FADE_THRESHOLD_SIZE:
      if (params[0] < 0) return RecordGLError(state, GL_INVALID_VALUE);
      SetPointParameter(state, raster.pointFadeThreshold, params[0]);
      break;
    case GL_POINT_DISTANCE_ATTENUATION:
      // Attenuated points come in any size of the range, and the hardware must be told so.
      rangeChanged = SetPointParameter(state, raster.pointDistanceAttenuation, LoadVec3(params));
      break;
    case GL_POINT_SPRITE_COORD_ORIGIN: {
      // The origin arrives as a float and is turned back into an enum before the check. It is
      // stored as a plain raster value, so the point tracked state is not refreshed for it.
      const GLenum origin = TruncateToEnum(params[0]);
      if (!context::IsOneOf(origin, GL_LOWER_LEFT, GL_UPPER_LEFT)) return RecordGLError(state, GL_INVALID_VALUE);
      return SetGroupValue(state, StateGroup::Raster, raster.pointSpriteOrigin, origin);
    }
    default: return RecordGLError(state, GL_INVALID_ENUM);
  }
  if (rangeChanged) state.auxTexture.markChanged();
}

void PointParameterivCore(GLStateRecord& state, GLenum pname, const GLint* params) {
  // Only the attenuation has three values. For other names, unknown ones included, a single value
  // is read, so the caller's array may be that short.
  PointParameterfvCore(state, pname, ToFloats(params, {pname == GL_POINT_DISTANCE_ATTENUATION ? 3 : 1}).data());
}

void PointParameterfCore(GLStateRecord& state, GLenum pname, GLfloat param) {
  // The attenuation needs three values, and passing on the address of a single float would make
  // the callee read past it.
  if (pname == GL_POINT_DISTANCE_ATTENUATION) return RecordGLError(state, GL_INVALID_ENUM);
  PointParameterfvCore(state, pname, &param);
}

void LineWidthCore(GLStateRecord& state, float width) { SetSize(state, state.raster.lineWidth, width); }

void LineStippleCore(GLStateRecord& state, GLint factor, GLushort pattern) {
  // The factor is clamped and not refused: 0 becomes 1 and 300 becomes 256.
  SetGroupValue(state, StateGroup::Raster, state.raster.lineStipple, {pattern, std::clamp(factor, 1, 256)});
}

void CullFaceCore(GLStateRecord& state, GLenum mode) {
  if (!kCullModes.contains(mode)) return RecordGLError(state, GL_INVALID_ENUM);
  SetGroupValue(state, StateGroup::Raster, state.raster.cullFace, mode);
}

void FrontFaceCore(GLStateRecord& state, GLenum mode) {
  if (!context::IsOneOf(mode, GL_CW, GL_CCW)) return RecordGLError(state, GL_INVALID_ENUM);
  if (StoreIfChanged(state.raster.frontFace, mode)) SendFrontFace(state);
}

void PolygonModeCore(GLStateRecord& state, GLenum face, GLenum mode) {
  const auto faces = context::ToFaceSelection(face);
  // Both arguments are checked before the loop, so a bad mode cannot leave one side changed and
  // the other not.
  if (!faces || !kPolygonModes.contains(mode)) return RecordGLError(state, GL_INVALID_ENUM);
  for (context::Face side : context::kFaces)
    if (context::Covers(*faces, side)) SetGroupValue(state, StateGroup::Raster, state.raster.polygonMode[side], mode);
}

void PolygonOffsetCore(GLStateRecord& state, float factor, float units) {
  SetGroupValue(state, StateGroup::Raster, state.raster.polygonOffset, {factor, units});
}

}  // namespace vek::gl
