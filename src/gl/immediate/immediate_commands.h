#pragma once

#include "context/fwd.h"
#include "vek/gl.h"

namespace vek {

/// Called outside a primitive. If it refuses, the context stays outside.
void BeginCore(DriverContext& context, GLenum mode);
void EndCore(DriverContext& context);

/// glMaterial, inside a primitive or outside. `T` is `GLfloat` or `GLint`.
template <class T>
void MaterialCommand(DriverContext& context, GLenum face, GLenum pname, const T* params);
void MaterialScalarCommand(DriverContext& context, GLenum face, GLenum pname, GLfloat param);

}  // namespace vek
