#pragma once

#include "context/fwd.h"
#include "vek/gl.h"

namespace vek::gl {

// A list keeps the vertices that a draw uses, as they are at compile time. The caller holds a `NamespaceSection`.

void RecordDrawArrays(DriverContext& context, GLenum mode, GLint first, GLsizei count);
void RecordDrawElements(DriverContext& context, GLenum mode, GLsizei count, GLenum type, const void* indices);
/// As the commands that would set each of the vertex's values.
void RecordArrayElement(DriverContext& context, GLint index);

}  // namespace vek::gl
