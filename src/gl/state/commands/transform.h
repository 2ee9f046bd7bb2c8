#pragma once

#include "base/vec4.h"
#include "context/fwd.h"
#include "vek/gl.h"

namespace vek::gl {

void ViewportCore(GLStateRecord& state, GLint x, GLint y, GLsizei width, GLsizei height);
void DepthRangeCore(GLStateRecord& state, double zNear, double zFar);

void ClipPlaneCore(GLStateRecord& state, GLenum plane, const GLdouble* equation);
void GetClipPlaneCore(GLStateRecord& state, GLenum plane, GLdouble* equation);
/// Sets a plane that is in eye space already, as a saved one is.
void SetEyeClipPlane(GLStateRecord& state, int plane, const Vec4& eyePlane);

void TessellationModeQELXCore(GLStateRecord& state, GLenum mode);
void TessellationFactorQELXCore(GLStateRecord& state, float factor);

}  // namespace vek::gl
