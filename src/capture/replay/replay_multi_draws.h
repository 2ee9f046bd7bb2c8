#pragma once

#include "capture/replay/replay_matching.h"
#include "context/fwd.h"
#include "vek/gl.h"

namespace vek::capture {

/// The glMultiDrawArrays and glMultiDrawElements of a replay: each draw is replayed as the single draw would be, in
/// order, and once one of them has ended the replay, the ordinary entry draws the rest in one call. A call that the
/// ordinary entry would refuse goes to it whole, before any of its draws.
template <PageCheck P>
void ReplayMultiDrawArrays(gl::DriverContext& context, GLenum mode, const GLint* firsts, const GLsizei* counts,
                           GLsizei drawCount);
template <PageCheck P>
void ReplayMultiDrawElements(gl::DriverContext& context, GLenum mode, const GLsizei* counts, GLenum type,
                             const void* const* indices, GLsizei drawCount);

}  // namespace vek::capture
