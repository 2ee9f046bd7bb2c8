#pragma once

#include "capture/replay/replay_matching.h"
#include "context/fwd.h"
#include "vek/gl.h"

namespace vek::capture {

/// The glDrawElements and glDrawRangeElements of a replay, which also draw each draw of a glMultiDrawElements. A draw
/// that its recording stands for by its key, its carried current values and the pages it read is only accepted; one of
/// at most 16 indices may also stand for it by the data of the vertices it names. Any other is a miss, drawn live.
/// Every draw that the ordinary entry would refuse, and every draw that the capture does not record (indices of one
/// byte or in a buffer object, arrays that it cannot take), goes to the ordinary entry; the last end the replay.
template <PageCheck P>
void ReplayDrawElements(gl::DriverContext& context, GLenum mode, GLsizei count, GLenum type, const void* indices);
/// The range is not part of the draw's key: the draw is matched as glDrawElements would be.
template <PageCheck P>
void ReplayDrawRangeElements(gl::DriverContext& context, GLenum mode, GLuint start, GLuint end, GLsizei count,
                             GLenum type, const void* indices);

}  // namespace vek::capture
