#pragma once

#include <optional>

#include "context/fwd.h"
#include "gl/vertex/stream/index_span.h"
#include "vek/gl.h"

namespace vek::gl {

// The commands, with all their checks. They are called outside glBegin and glEnd.
void DrawArraysCore(DriverContext& context, GLenum mode, GLint first, GLsizei count);
void DrawElementsCore(DriverContext& context, GLenum mode, GLsizei count, GLenum type, const void* indices);
void DrawRangeElementsCore(DriverContext& context, GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                           const void* indices);
void MultiDrawArraysCore(DriverContext& context, GLenum mode, const GLint* firsts, const GLsizei* counts,
                         GLsizei drawCount);
void MultiDrawElementsCore(DriverContext& context, GLenum mode, const GLsizei* counts, GLenum type,
                           const void* const* indices, GLsizei drawCount);

/// Draws the validated arrays, which have a position, with indices that the processor can read. Their range is found
/// if it is needed and not given. A `capture` that recorded the draw is told when it waits.
void DrawIndexedArrays(DriverContext& context, GLenum mode, IndexSpan indices, std::optional<IndexRange> range,
                       capture::CaptureReplayRecord* capture = nullptr);

}  // namespace vek::gl
