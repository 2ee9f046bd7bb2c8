#pragma once

#include "context/fwd.h"
#include "vek/gl.h"

namespace vek::gl {

// A list keeps the vertices that a draw uses, as they are at compile time. The caller holds a `NamespaceSection`.

void RecordDrawArrays(DriverContext& context, GLenum mode, GLint first, GLsizei count);
void RecordDrawElements(DriverContext& context, GLenum mode, GLsizei count, GLenum type, const void* indices);
void RecordDrawRangeElements(DriverContext& context, GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                             const void* indices);
/// The arguments are checked as a whole first, as the direct command checks them; then each draw is kept.
void RecordMultiDrawArrays(DriverContext& context, GLenum mode, const GLint* firsts, const GLsizei* counts,
                           GLsizei drawCount);
void RecordMultiDrawElements(DriverContext& context, GLenum mode, const GLsizei* counts, GLenum type,
                             const void* const* indices, GLsizei drawCount);
/// As the commands that would set each of the vertex's values.
void RecordArrayElement(DriverContext& context, GLint index);

}  // namespace vek::gl
