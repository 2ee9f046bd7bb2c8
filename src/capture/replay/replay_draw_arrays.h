#pragma once

#include "capture/replay/replay_matching.h"
#include "context/fwd.h"
#include "vek/gl.h"

namespace vek::capture {

/// The glDrawArrays of a replay. A draw that its recording stands for is only accepted: the cursor moves past its
/// token, and its recorded packet is drawn again later with those that wait. Any other draw is a miss. Every draw
/// that the ordinary entry would refuse goes to it, for its error.
template <PageCheck P>
void ReplayDrawArrays(gl::DriverContext& context, GLenum mode, GLint first, GLsizei count);

}  // namespace vek::capture
