#pragma once

#include <cstddef>
#include <span>

#include "context/fwd.h"
#include "vek/gl.h"

namespace vek::gl {

class VertexLayout;

/// Called outside a primitive. If it refuses, the context stays outside.
void BeginCore(DriverContext& context, GLenum mode);
void EndCore(DriverContext& context);
/// Goes on with a primitive of which some vertices were made elsewhere, as a replayed frame must when a state change
/// comes in the middle of one; see `ImmediateBatch::resume`. Called outside a primitive, like `BeginCore`.
void ResumePrimitiveCore(DriverContext& context, GLenum mode, const VertexLayout& layout,
                         std::span<const std::byte> vertices);

/// glMaterial, inside a primitive or outside. `T` is `GLfloat` or `GLint`.
template <class T>
void MaterialCommand(DriverContext& context, GLenum face, GLenum pname, const T* params);
void MaterialScalarCommand(DriverContext& context, GLenum face, GLenum pname, GLfloat param);

}  // namespace vek::gl
