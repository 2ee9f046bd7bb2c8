#pragma once

#include "context/fwd.h"
#include "gl/state/conversions.h"
#include "vek/gl.h"

namespace vek::gl {

ParameterShape MaterialParameterShape(GLenum pname);

/// glMaterial outside glBegin and glEnd. A property that follows the current colour ignores it.
void MaterialfvCore(GLStateRecord& state, GLenum face, GLenum pname, const GLfloat* params);
void MaterialivCore(GLStateRecord& state, GLenum face, GLenum pname, const GLint* params);
/// `T` is `GLfloat` or `GLint`.
template <class T>
void GetMaterialCore(GLStateRecord& state, GLenum face, GLenum pname, T* params);

void ColorMaterialCore(GLStateRecord& state, GLenum face, GLenum mode);

/// Gives the current colour to the properties that follow it, which keep it when they stop following.
void KeepTrackedColorInMaterials(GLStateRecord& state);

}  // namespace vek::gl
