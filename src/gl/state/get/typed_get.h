#pragma once

#include <vector>

#include "base/vec4.h"
#include "context/fwd.h"
#include "vek/gl.h"

namespace vek::gl {

/// The four glGet commands: `T` is `GLboolean`, `GLint`, `GLfloat` or `GLdouble`. Returns how many values the
/// parameter has, or 0 after an error; a null `out` asks for that number alone.
template <class T>
int GetCore(GLStateRecord& state, GLenum pname, T* out);

/// Every parameter that they answer.
std::vector<GLenum> GetParameterNames();

/// Colours that are kept as the application gave them read back clamped, unless fragment colours are not.
Vec4 ClampedForQuery(const GLStateRecord& state, Vec4 color);

}  // namespace vek::gl
