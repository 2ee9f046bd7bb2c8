#pragma once

#include "context/fwd.h"

namespace vek::mt {

/// The one way to present the calling thread's current surface. Without the queue the pending work is flushed, the
/// capture cache takes its frame step and the surface shows the frame at once; with it the worker does all three after
/// the frame's other commands, and the caller returns once the worker has shown the frame.
void QueuePresent(gl::DriverContext& context, wp::wpSurface& surface);

}  // namespace vek::mt
