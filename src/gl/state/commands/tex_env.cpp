/*
 * Sets and reads the texture environment, LOD bias, point sprite coordinate replacement and bump
 * mapping of the active unit. Entries hand parameters to each other by kind: scales and the bias
 * end in TexEnvfCore, enums in TexEnviCore and the colour in TexEnvfvCore. A real change flushes
 * pending work, is stored, and is then passed on to the programs, the hardware or the auxiliary
 * texture state. The entries take no unit, so ActiveTextureCore has to select it beforehand.
 */
#include "gl/state/commands/tex_env.h"

#include <algorithm>

#include "gl/flush.h"
#include "gl/state/conversions.h"
#include "gl/state/get/typed_get.h"
#include "gl/state/gl_error.h"
#include "gl/state/hardware_state.h"
#include "gl/state/state_record.h"
#include "program/keys/key_codes.h"
#include "program/tracked/tracked_setters.h"

namespace vek::gl {
namespace {

/// A parameter whose value is an enum.
struct EnumParameter {
  // Points into the unit that was searched. Null means that the name is not an enum parameter, and
  // then accepts is null too.
  GLenum* field = nullptr;
  bool (*accepts)(GLenum) = nullptr;
};

// Makes a plain function out of a table, as the accepts pointer cannot carry the table along;
// hence the table is a template argument.
template <const auto& Table>
bool IsIn(GLenum value) {
  return Table.contains(value);
}
bool IsAlphaOperand(GLenum value) { return context::IsOneOf(value, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); }
// The subtraction is unsigned: a value below GL_TEXTURE0 wraps to a huge number and fails the same
// comparison that stops units past the limit.
bool IsBumpTarget(GLenum value) { return value - GL_TEXTURE0 < context::kMaxTextureCoordUnits; }

EnumParameter FindEnumParameter(context::TextureImageUnitState& unit, GLenum pname) {
  switch (pname) {
    case GL_TEXTURE_ENV_MODE: return {&unit.envMode, IsIn<program::kTexEnvModes>};
    case GL_COMBINE_RGB: return {&unit.rgb.function, IsIn<program::kCombineFunctions>};
    case GL_COMBINE_ALPHA: return {&unit.alpha.function, IsIn<program::kCombineFunctions>};
    case GL_BUMP_TARGET_VEK: return {&unit.bumpTarget, IsBumpTarget};
  }
  // The three names of a group are consecutive, so the offset is the index: GL_SOURCE1_RGB gives 1
  // and selects sources[1]. A name below the group wraps to a large value and goes on to the next
  // test.
  if (const GLenum i = pname - GL_SOURCE0_RGB; i < 3) return {&unit.rgb.sources[i], IsIn<program::kCombineSources>};
  if (const GLenum i = pname - GL_SOURCE0_ALPHA; i < 3) return {&unit.alpha.sources[i], IsIn<program::kCombineSources>};
  if (const GLenum i = pname - GL_OPERAND0_RGB; i < 3) return {&unit.rgb.operands[i], IsIn<program::kCombineOperands>};
  if (const GLenum i = pname - GL_OPERAND0_ALPHA; i < 3) return {&unit.alpha.operands[i], IsAlphaOperand};
  return {};
}

float* FindScale(context::TextureImageUnitState& unit, GLenum pname) {
  if (pname == GL_RGB_SCALE) return &unit.rgb.scale;
  return pname == GL_ALPHA_SCALE ? &unit.alpha.scale : nullptr;
}

bool IsFloatParameter(GLenum pname) {
  // TexEnviCore sends these names to TexEnvfCore, which sends back the names it does not handle
  // itself. A name added here must therefore get a branch there, or the two would call each other
  // without end.
  return context::IsOneOf(pname, GL_RGB_SCALE, GL_ALPHA_SCALE, GL_TEXTURE_LOD_BIAS);
}

/// Applications send the same environment again and again, so the entries do not flush: only a real change does.
template <class T>
bool FlushAndStore(GLStateRecord& state, T& field, const T& value) {
  if (SameBits(field, value)) return false;
  // The flush comes before the store, so that queued work still runs with the old value.
  FlushPendingWork(state.driver());
  field = value;
  return true;
}

template <class T>
void SetEnvironmentValue(GLStateRecord& state, T& field, const T& value) {
  // The update is given the whole active unit, so it has to follow the store to see the new value.
  if (FlushAndStore(state, field, value))
    program::UpdateTexEnvTrackedState(state.programs(), state.texture.activeUnit, state.texture.active());
}

bool* FindCoordReplace(GLStateRecord& state) {
  // ActiveTextureCore accepts units up to the image unit limit, and such a unit need not have
  // coordinates, so this test guards the index into coordUnits. The error is recorded here, and
  // callers just stop at null.
  if (state.texture.activeUnitHasCoords()) return &state.texture.coordUnits[state.texture.activeUnit].coordReplace;
  RecordGLError(state, GL_INVALID_OPERATION);
  return nullptr;
}

void SetCoordReplace(GLStateRecord& state, GLint param) {
  bool* field = FindCoordReplace(state);
  if (!field) return;
  if (param != GL_FALSE && param != GL_TRUE) return RecordGLError(state, GL_INVALID_ENUM);
  // Replacement is not part of the tracked environment; a change marks the auxiliary texture state
  // instead.
  if (FlushAndStore(state, *field, param == GL_TRUE)) state.auxTexture.markChanged();
}

void RefuseNullParameters(GLStateRecord& state, GLenum target, GLenum pname) {
  // Names that hold floats give GL_INVALID_VALUE for a null pointer, and the rest, enum parameters
  // included, give GL_INVALID_ENUM. The LOD bias counts as holding one only together with its own
  // target.
  const bool takesValue = pname == GL_TEXTURE_LOD_BIAS ? target == GL_TEXTURE_FILTER_CONTROL
                                                       : IsFloatParameter(pname) || pname == GL_TEXTURE_ENV_COLOR;
  RecordGLError(state, takesValue ? GL_INVALID_VALUE : GL_INVALID_ENUM);
}

template <class T>
void WriteScalar(double value, T* params) {
  // Taking a double lets bools, enums and floats share one path. A float holds integers up to 2^24
  // exactly, so an enum such as GL_TEXTURE0 survives the step.
  const auto single = static_cast<float>(value);
  WriteParameter(&single, kScalarShape, params);
}

}  // namespace

void ActiveTextureCore(GLStateRecord& state, GLenum texture) {
  if (texture - GL_TEXTURE0 >= context::kMaxTextureImageUnits) return RecordGLError(state, GL_INVALID_ENUM);
  state.texture.activeUnit = static_cast<int>(texture - GL_TEXTURE0);
  context::MatrixId& matrix = state.transform.matrices.current;
  // While a texture matrix is current, its index has to follow the unit, or matrix commands would
  // go on changing the matrix of the previous unit.
  if (matrix.kind == context::MatrixKind::Texture) matrix.index = state.texture.activeUnit;
}

void TexEnviCore(GLStateRecord& state, GLenum target, GLenum pname, GLint param) {
  if (IsFloatParameter(pname)) return TexEnvfCore(state, target, pname, static_cast<float>(param));
  if (pname == GL_COORD_REPLACE && context::IsOneOf(target, GL_POINT_SPRITE, GL_TEXTURE_ENV))
    return SetCoordReplace(state, param);

  const auto value = static_cast<GLenum>(param);
  const EnumParameter parameter = FindEnumParameter(state.texture.active(), pname);
  if (target != GL_TEXTURE_ENV || !parameter.field) return RecordGLError(state, GL_INVALID_ENUM);
  // Repeating the stored value skips the table lookup as well as the flush.
  if (*parameter.field == value) return;
  if (!parameter.accepts(value)) return RecordGLError(state, GL_INVALID_ENUM);
  SetEnvironmentValue(state, *parameter.field, value);
}

void TexEnvfCore(GLStateRecord& state, GLenum target, GLenum pname, GLfloat param) {
  context::TextureImageUnitState& unit = state.texture.active();
  if (float* scale = FindScale(unit, pname)) {
    if (SameBits(*scale, param)) return;
    if (target != GL_TEXTURE_ENV) return RecordGLError(state, GL_INVALID_ENUM);
    // Only these three scales exist, so 3 or 1.5 is refused and not rounded.
    if (param != 1 && param != 2 && param != 4) return RecordGLError(state, GL_INVALID_VALUE);
    SetEnvironmentValue(state, *scale, param);
  } else if (pname == GL_TEXTURE_LOD_BIAS) {
    if (SameBits(unit.lodBias, param)) return;
    if (target != GL_TEXTURE_FILTER_CONTROL) return RecordGLError(state, GL_INVALID_ENUM);
    FlushAndStore(state, unit.lodBias, param);
    // The bias goes to the hardware per unit and needs no tracked update. The comparison above has
    // already shown a change, so the result of FlushAndStore is not needed.
    SendLodBias(state, state.texture.activeUnit);
  } else {
    // Enum parameters may come as floats, and are cut back to integers here. The float names were
    // taken by the branches above, so TexEnviCore does not return the call.
    TexEnviCore(state, target, pname, TruncateToInt(param));
  }
}

void TexEnvfvCore(GLStateRecord& state, GLenum target, GLenum pname, const GLfloat* params) {
  if (!params) return RefuseNullParameters(state, target, pname);
  // Only the colour has four values; for other names the caller may have passed a single one.
  if (pname != GL_TEXTURE_ENV_COLOR) return TexEnvfCore(state, target, pname, params[0]);
  Vec4& color = state.texture.active().envColor;
  if (SameBits(color, LoadVec4(params))) return;
  if (target != GL_TEXTURE_ENV) return RecordGLError(state, GL_INVALID_ENUM);
  SetEnvironmentValue(state, color, LoadVec4(params));
}

void TexEnvivCore(GLStateRecord& state, GLenum target, GLenum pname, const GLint* params) {
  if (!params) return RefuseNullParameters(state, target, pname);
  if (pname != GL_TEXTURE_ENV_COLOR) return TexEnviCore(state, target, pname, params[0]);
  TexEnvfvCore(state, target, pname, ToFloats(params, kColorShape).data());
}

template <class T>
void GetTexEnvCore(GLStateRecord& state, GLenum target, GLenum pname, T* params) {
  context::TextureImageUnitState& unit = state.texture.active();
  if (target == GL_POINT_SPRITE && pname == GL_COORD_REPLACE) {
    if (const bool* coordReplace = FindCoordReplace(state)) WriteScalar(*coordReplace, params);
    return;
  }
  if (target == GL_TEXTURE_FILTER_CONTROL && pname == GL_TEXTURE_LOD_BIAS) return WriteScalar(unit.lodBias, params);
  // FindEnumParameter knows GL_BUMP_TARGET_VEK, so it has to be kept out here for its query to end
  // in the error below.
  if (target == GL_TEXTURE_ENV && pname != GL_BUMP_TARGET_VEK) {
    if (pname == GL_TEXTURE_ENV_COLOR)
      return WriteParameter(ClampedForQuery(state, unit.envColor).data(), kColorShape, params);
    if (const float* scale = FindScale(unit, pname)) return WriteScalar(*scale, params);
    if (const GLenum* value = FindEnumParameter(unit, pname).field) return WriteScalar(*value, params);
  }
  RecordGLError(state, GL_INVALID_ENUM);
}

void SetTexEnv(GLStateRecord& state, const context::TextureImageUnitState& saved) {
  context::TextureImageUnitState& unit = state.texture.active();
  // Fields are compared one by one, so those that already match cause no flush. Saved values are
  // stored without the checks that the parameter entries make.
  SetEnvironmentValue(state, unit.envMode, saved.envMode);
  SetEnvironmentValue(state, unit.envColor, saved.envColor);
  SetEnvironmentValue(state, unit.rgb, saved.rgb);
  SetEnvironmentValue(state, unit.alpha, saved.alpha);
  SetEnvironmentValue(state, unit.bumpTarget, saved.bumpTarget);
  SetEnvironmentValue(state, unit.bumpRotation, saved.bumpRotation);
  // The bias takes the normal entry because that one also sends it to the hardware.
  TexEnvfCore(state, GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, saved.lodBias);
}

void TexBumpParameterfvVEKCore(GLStateRecord& state, GLenum pname, const GLfloat* params) {
  if (!params) return RecordGLError(state, GL_INVALID_VALUE);
  if (pname != GL_BUMP_ROT_MATRIX_VEK) return RecordGLError(state, GL_INVALID_ENUM);
  SetEnvironmentValue(state, state.texture.active().bumpRotation, LoadVec4(params));
}

void TexBumpParameterivVEKCore(GLStateRecord& state, GLenum pname, const GLint* params) {
  if (!params) return RecordGLError(state, GL_INVALID_VALUE);
  if (pname != GL_BUMP_ROT_MATRIX_VEK) return RecordGLError(state, GL_INVALID_ENUM);
  Vec4 matrix = ToFloats(params, kColorShape);
  // Only integer input is clamped to the range 0 to 1; the float entry stores its elements as
  // given.
  for (float& element : matrix) element = ClampFloat(element, 0, 1);
  TexBumpParameterfvVEKCore(state, pname, matrix.data());
}

template <class T>
void GetTexBumpParameterVEKCore(GLStateRecord& state, GLenum pname, T* params) {
  switch (pname) {
    case GL_BUMP_ROT_MATRIX_VEK: return WriteParameter(state.texture.active().bumpRotation.data(), {4}, params);
    // Four is the number of elements that the matrix query above writes.
    case GL_BUMP_ROT_MATRIX_SIZE_VEK: return WriteScalar(4, params);
    case GL_BUMP_NUM_TEX_UNITS_VEK: return WriteScalar(context::kMaxTextureCoordUnits, params);
    case GL_BUMP_TEX_UNITS_VEK:
      // One name is written per unit, so the array must have room for the count that
      // GL_BUMP_NUM_TEX_UNITS_VEK reports. With a null array the loop ends at once and no error is
      // recorded.
      for (int unit = 0; params && unit < context::kMaxTextureCoordUnits; ++unit)
        WriteScalar(GL_TEXTURE0 + unit, params + unit);
      return;
    default: return RecordGLError(state, GL_INVALID_ENUM);
  }
}

// The template bodies are visible only in this source file, so each type that callers use has to
// be instantiated here.
template void GetTexEnvCore(GLStateRecord&, GLenum, GLenum, GLfloat*);
template void GetTexEnvCore(GLStateRecord&, GLenum, GLenum, GLint*);
template void GetTexBumpParameterVEKCore(GLStateRecord&, GLenum, GLfloat*);
template void GetTexBumpParameterVEKCore(GLStateRecord&, GLenum, GLint*);

}  // namespace vek::gl
