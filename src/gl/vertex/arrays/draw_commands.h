/*
 * Declares the draws that read the client arrays, each taking the context it acts on as its first
 * argument.
 */
#pragma once

#include "context/fwd.h"
#include "vek/gl.h"

namespace vek::gl {

// The commands, with all their checks. They are called outside glBegin and glEnd.
void DrawArraysCore(DriverContext& context, GLenum mode, GLint first, GLsizei count);
void DrawElementsCore(DriverContext& context, GLenum mode, GLsizei count, GLenum type, const void* indices);
// `start` and `end` are the caller's promise about the smallest and the largest index in the list.
void DrawRangeElementsCore(DriverContext& context, GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                           const void* indices);
void MultiDrawArraysCore(DriverContext& context, GLenum mode, const GLint* firsts, const GLsizei* counts,
                         GLsizei drawCount);
void MultiDrawElementsCore(DriverContext& context, GLenum mode, const GLsizei* counts, GLenum type,
                           const void* const* indices, GLsizei drawCount);

}  // namespace vek::gl
