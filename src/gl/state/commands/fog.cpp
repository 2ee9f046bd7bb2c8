/*
 * Checks and stores the fog parameters, the shade model and the hints. The integer and
 * single-value fog calls convert or screen their argument and end in FogfvCore, which stores the
 * value and refreshes the programs' fog state if something changed. A rejected argument records a
 * GL error and leaves the stored value as it was.
 */
#include "gl/state/commands/fog.h"

#include "gl/state/conversions.h"
#include "gl/state/gl_error.h"
#include "gl/state/state_record.h"
#include "program/keys/key_setters.h"
#include "program/tracked/tracked_setters.h"

namespace vek::gl {
namespace {

// Returns null for an unknown target, which HintCore turns into GL_INVALID_ENUM.
GLenum* FindHint(HintGroup& hints, GLenum target) {
  switch (target) {
    case GL_PERSPECTIVE_CORRECTION_HINT: return &hints.perspectiveCorrection;
    case GL_POINT_SMOOTH_HINT: return &hints.pointSmooth;
    case GL_LINE_SMOOTH_HINT: return &hints.lineSmooth;
    case GL_POLYGON_SMOOTH_HINT: return &hints.polygonSmooth;
    case GL_FOG_HINT: return &hints.fog;
    case GL_GENERATE_MIPMAP_HINT: return &hints.generateMipmap;
    case GL_TEXTURE_COMPRESSION_HINT: return &hints.textureCompression;
    case GL_FRAGMENT_SHADER_DERIVATIVE_HINT: return &hints.fragmentShaderDerivative;
    default: return nullptr;
  }
}

}  // namespace

void FogfvCore(GLStateRecord& state, GLenum pname, const GLfloat* params) {
  context::FogShadeGroup& fog = state.fogShade;
  bool changed = false;
  switch (pname) {
    // The fog index leaves `changed` false, so setting it updates no program state.
    case GL_FOG_INDEX: fog.fogIndex = params[0]; break;
    case GL_FOG_START: changed = StoreIfChanged(fog.fogStart, params[0]); break;
    case GL_FOG_END: changed = StoreIfChanged(fog.fogEnd, params[0]); break;
    case GL_FOG_COLOR: changed = StoreIfChanged(fog.fogColor, LoadVec4(params)); break;
    case GL_FOG_DENSITY:
      if (params[0] < 0) return RecordGLError(state, GL_INVALID_VALUE);
      changed = StoreIfChanged(fog.fogDensity, params[0]);
      break;
    case GL_FOG_MODE: {
      // Enums arrive as floats here, so they are converted first and checked before they reach the
      // group.
      const GLenum mode = TruncateToEnum(params[0]);
      if (!program::kFogModes.contains(mode)) return RecordGLError(state, GL_INVALID_ENUM);
      changed = StoreIfChanged(fog.fogMode, mode);
      break;
    }
    case GL_FOG_COORDINATE_SOURCE: {
      const GLenum source = TruncateToEnum(params[0]);
      if (!context::IsOneOf(source, GL_FOG_COORDINATE, GL_FRAGMENT_DEPTH)) return RecordGLError(state, GL_INVALID_ENUM);
      changed = StoreIfChanged(fog.fogCoordinateSource, source);
      break;
    }
    default: return RecordGLError(state, GL_INVALID_ENUM);
  }
  if (changed) program::UpdateFogTrackedState(state.programs(), fog);
}

void FogivCore(GLStateRecord& state, GLenum pname, const GLint* params) {
  // The converted array is a temporary that lives until the call returns, so its pointer must not
  // be kept beyond that.
  FogfvCore(state, pname, ToFloats(params, pname == GL_FOG_COLOR ? kColorShape : kScalarShape).data());
}

void FogfCore(GLStateRecord& state, GLenum pname, GLfloat param) {
  // A colour takes four floats, and `param` is only one, so FogfvCore would read past it.
  if (pname == GL_FOG_COLOR) return RecordGLError(state, GL_INVALID_ENUM);
  FogfvCore(state, pname, &param);
}

void ShadeModelCore(GLStateRecord& state, GLenum mode) {
  if (!context::IsOneOf(mode, GL_FLAT, GL_SMOOTH)) return RecordGLError(state, GL_INVALID_ENUM);
  SetGroupValue(state, StateGroup::FogShade, state.fogShade.shadeModel, mode);
}

void HintCore(GLStateRecord& state, GLenum target, GLenum mode) {
  GLenum* hint = FindHint(state.hints, target);
  if (!hint || !context::IsOneOf(mode, GL_DONT_CARE, GL_FASTEST, GL_NICEST))
    return RecordGLError(state, GL_INVALID_ENUM);
  *hint = mode;
  // Each accepted hint is stored, but only the fog hint is passed on to the programs.
  if (target == GL_FOG_HINT) program::SetFogHintProgramState(state.programs(), mode);
}

}  // namespace vek::gl
