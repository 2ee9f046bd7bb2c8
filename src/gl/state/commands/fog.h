/*
 * Declares the cores of the fog, shade model and hint commands, which record a GL error on the
 * state for bad arguments.
 */
#pragma once

#include "context/fwd.h"
#include "vek/gl.h"

namespace vek::gl {

void FogfvCore(GLStateRecord& state, GLenum pname, const GLfloat* params);
void FogivCore(GLStateRecord& state, GLenum pname, const GLint* params);
void FogfCore(GLStateRecord& state, GLenum pname, GLfloat param);
void ShadeModelCore(GLStateRecord& state, GLenum mode);
void HintCore(GLStateRecord& state, GLenum target, GLenum mode);

}  // namespace vek::gl
