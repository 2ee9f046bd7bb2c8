/*
 * Sets and reads the parameters of the lights and of the light model. ShapeOf is the gate for
 * light commands: it checks the light and the name together and tells how many values belong to
 * them, and ValuesOf relies on that check. Positions and spot directions are taken to eye space
 * when they are set, so the stored lights do not follow later modelview changes. Light changes go
 * through SetEyeLight, which updates the programs only if the light differs.
 */
#include "gl/state/commands/lights.h"

#include <algorithm>

#include "context/state/enum_table.h"
#include "gl/state/commands/matrices.h"
#include "gl/state/conversions.h"
#include "gl/state/gl_error.h"
#include "gl/state/state_record.h"
#include "program/tracked/tracked_setters.h"

namespace vek::gl {
namespace {

// A count of 0 means a bad light or name. An enum below GL_LIGHT0 wraps round to a huge unsigned
// number, so one comparison rejects both ends. The names from GL_AMBIENT to
// GL_QUADRATIC_ATTENUATION are consecutive, with the three colours first.
ParameterShape ShapeOf(GLenum light, GLenum pname) {
  if (light - GL_LIGHT0 >= context::kMaxLights || pname < GL_AMBIENT || pname > GL_QUADRATIC_ATTENUATION) return {};
  if (pname == GL_POSITION) return {4};
  if (pname == GL_SPOT_DIRECTION) return {3};
  return pname <= GL_SPECULAR ? kColorShape : kScalarShape;
}

// The name must have passed ShapeOf, because any other would fall through to the quadratic
// attenuation.
float* ValuesOf(context::Light& light, GLenum pname) {
  switch (pname) {
    case GL_AMBIENT: return light.ambient.data();
    case GL_DIFFUSE: return light.diffuse.data();
    case GL_SPECULAR: return light.specular.data();
    case GL_POSITION: return light.position.data();
    case GL_SPOT_DIRECTION: return light.spotDirection.data();
    case GL_SPOT_EXPONENT: return &light.spotExponent;
    case GL_SPOT_CUTOFF: return &light.spotCutoff;
    case GL_CONSTANT_ATTENUATION: return &light.constantAttenuation;
    case GL_LINEAR_ATTENUATION: return &light.linearAttenuation;
    default: return &light.quadraticAttenuation;
  }
}

bool IsOutOfRange(GLenum pname, float value) {
  if (pname == GL_SPOT_EXPONENT) return value < 0 || value > 128;
  // A cutoff is a half angle from 0 to 90 degrees, or exactly 180 for a light that shines all
  // round: 45 and 180 pass, 100 does not.
  if (pname == GL_SPOT_CUTOFF) return value < 0 || (value > 90 && value != 180);
  // The three attenuation factors are the last names in the range, so this covers them all;
  // colours and vectors are never out of range.
  return pname >= GL_CONSTANT_ATTENUATION && value < 0;
}

}  // namespace

void LightfvCore(GLStateRecord& state, GLenum light, GLenum pname, const GLfloat* params) {
  const ParameterShape shape = ShapeOf(light, pname);
  if (shape.count == 0) return RecordGLError(state, GL_INVALID_ENUM);
  // Looking at the first value is enough, since the names with a range have only one.
  if (IsOutOfRange(pname, params[0])) return RecordGLError(state, GL_INVALID_VALUE);

  Vec4 value{};
  std::copy_n(params, shape.count, value.begin());
  // A position and a spot direction go into eye space by the modelview matrix; the direction's w of 0 leaves out the
  // translation, so it turns and scales with the scene as a vector from the light does.
  if ((pname == GL_POSITION || pname == GL_SPOT_DIRECTION) && !CurrentModelview(state).isIdentity())
    value = CurrentModelview(state) * value;

  const int index = static_cast<int>(light - GL_LIGHT0);
  // The edit is made on a copy, so that SetEyeLight can compare it with the light still stored.
  context::Light changed = state.lighting.lights[index];
  std::copy_n(value.begin(), shape.count, ValuesOf(changed, pname));
  SetEyeLight(state, index, changed);
}

void SetEyeLight(GLStateRecord& state, int index, const context::Light& light) {
  if (StoreIfChanged(state.lighting.lights[index], light))
    program::UpdateLightTrackedState(state.programs(), index, light);
}

void LightivCore(GLStateRecord& state, GLenum light, GLenum pname, const GLint* params) {
  // A bad light or name gives an empty shape here, and LightfvCore then records the error.
  LightfvCore(state, light, pname, ToFloats(params, ShapeOf(light, pname)).data());
}

void LightfCore(GLStateRecord& state, GLenum light, GLenum pname, GLfloat param) {
  // Names with several values are refused, because `param` holds only one.
  if (ShapeOf(light, pname).count != 1) return RecordGLError(state, GL_INVALID_ENUM);
  LightfvCore(state, light, pname, &param);
}

template <class T>
void GetLightCore(GLStateRecord& state, GLenum light, GLenum pname, T* params) {
  const ParameterShape shape = ShapeOf(light, pname);
  if (shape.count == 0) return RecordGLError(state, GL_INVALID_ENUM);
  // A position or spot direction comes back in eye space, as it was stored, not as the caller
  // passed it.
  WriteParameter(ValuesOf(state.lighting.lights[light - GL_LIGHT0], pname), shape, params);
}

// The template is defined in this source file, so the two types that callers may use are
// instantiated here.
template void GetLightCore(GLStateRecord&, GLenum, GLenum, GLfloat*);
template void GetLightCore(GLStateRecord&, GLenum, GLenum, GLint*);

void LightModelfvCore(GLStateRecord& state, GLenum pname, const GLfloat* params) {
  context::LightingGroup& lighting = state.lighting;
  switch (pname) {
    case GL_LIGHT_MODEL_LOCAL_VIEWER:
      return SetGroupValue(state, StateGroup::Lighting, lighting.localViewer, params[0] != 0);
    case GL_LIGHT_MODEL_TWO_SIDE: return SetGroupValue(state, StateGroup::Lighting, lighting.twoSide, params[0] != 0);
    case GL_LIGHT_MODEL_AMBIENT:
      return SetGroupValue(state, StateGroup::Lighting, lighting.modelAmbient, LoadVec4(params));
    case GL_LIGHT_MODEL_COLOR_CONTROL:
      // An unknown control leaves the switch and shares the error below with unknown names.
      if (const GLenum control = TruncateToEnum(params[0]);
          context::IsOneOf(control, GL_SINGLE_COLOR, GL_SEPARATE_SPECULAR_COLOR))
        return SetGroupValue(state, StateGroup::Lighting, lighting.colorControl, control);
      break;
  }
  RecordGLError(state, GL_INVALID_ENUM);
}

void LightModelivCore(GLStateRecord& state, GLenum pname, const GLint* params) {
  LightModelfvCore(state, pname, ToFloats(params, pname == GL_LIGHT_MODEL_AMBIENT ? kColorShape : kScalarShape).data());
}

void LightModelfCore(GLStateRecord& state, GLenum pname, GLfloat param) {
  // The ambient colour needs four floats, and only one is passed.
  if (pname == GL_LIGHT_MODEL_AMBIENT) return RecordGLError(state, GL_INVALID_ENUM);
  LightModelfvCore(state, pname, &param);
}

}  // namespace vek::gl
