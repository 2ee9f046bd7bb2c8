#pragma once

#include "context/fwd.h"

namespace vek::mt {

/// What ends a frame, on the thread that runs the context's commands.
using PresentStep = void (*)(gl::DriverContext& context, wp::wpSurface& surface);

/// While the context's worker runs (`QueueRuns`), a swap ends its frame through here: the worker runs `present` after
/// the frame's other commands, and the caller returns once it has, so that the window is never behind the calls that
/// returned. With nothing pending, the caller runs `present` itself. A present while the context has no surface to
/// draw on is dropped, and is no frame.
void QueuePresent(gl::DriverContext& context, wp::wpSurface& surface, PresentStep present);

}  // namespace vek::mt
