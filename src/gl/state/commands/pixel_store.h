#pragma once

#include "context/fwd.h"
#include "vek/gl.h"

namespace vek::gl {

void PixelStoreiCore(GLStateRecord& state, GLenum pname, GLint param);
void PixelStorefCore(GLStateRecord& state, GLenum pname, GLfloat param);
void PixelTransferfCore(GLStateRecord& state, GLenum pname, GLfloat param);
void PixelZoomCore(GLStateRecord& state, float x, float y);

/// `T` is `GLfloat`, `GLuint` or `GLushort`. With a pixel buffer bound, `values` is an offset into it.
template <class T>
void PixelMapCore(GLStateRecord& state, GLenum map, GLsizei size, const T* values);
template <class T>
void GetPixelMapCore(GLStateRecord& state, GLenum map, T* values);

void PolygonStippleCore(GLStateRecord& state, const GLubyte* mask);
void GetPolygonStippleCore(GLStateRecord& state, GLubyte* mask);

}  // namespace vek::gl
