/*
 * Declares the setters of point, line, culling and polygon state, which act on the state record
 * they are given. The point parameter entries differ in how values come: a float array, an int
 * array or one float.
 */
#pragma once

#include "context/fwd.h"
#include "vek/gl.h"

namespace vek::gl {

void PointSizeCore(GLStateRecord& state, float size);
void PointParameterfvCore(GLStateRecord& state, GLenum pname, const GLfloat* params);
void PointParameterivCore(GLStateRecord& state, GLenum pname, const GLint* params);
void PointParameterfCore(GLStateRecord& state, GLenum pname, GLfloat param);

void LineWidthCore(GLStateRecord& state, float width);
void LineStippleCore(GLStateRecord& state, GLint factor, GLushort pattern);

void CullFaceCore(GLStateRecord& state, GLenum mode);
void FrontFaceCore(GLStateRecord& state, GLenum mode);
void PolygonModeCore(GLStateRecord& state, GLenum face, GLenum mode);
void PolygonOffsetCore(GLStateRecord& state, float factor, float units);

}  // namespace vek::gl
