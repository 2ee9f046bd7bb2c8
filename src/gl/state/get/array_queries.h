#pragma once

#include "context/fwd.h"
#include "vek/gl.h"

namespace vek::gl {

void GetPointervCore(GLStateRecord& state, GLenum pname, void** pointer);
void GetVertexAttribPointervCore(GLStateRecord& state, GLuint index, GLenum pname, void** pointer);

/// `T` is `GLint`, `GLfloat` or `GLdouble`.
template <class T>
void GetVertexAttribCore(GLStateRecord& state, GLuint index, GLenum pname, T* params);

}  // namespace vek::gl
