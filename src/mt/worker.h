#pragma once

#include "context/fwd.h"

namespace vek::mt {

/// Decides at context creation whether the queue may run for the context; `fixedSlots` says that it dispatches
/// through the fixed thread slots.
void ConfigureMtQueue(gl::DriverContext& context, bool fixedSlots);

/// The queue's ring, table and events, made at the context's first activation. The queue stays off when the profile
/// does not allow it; false when it could not be made, and then it stays off too.
bool InitMtQueue(gl::DriverContext& context);

/// Starts the worker at the first activation with a surface, and has it bind the context again at every later one.
/// False when the context runs without the queue from now on or for this activation.
bool StartWorkerThread(gl::DriverContext& context);

/// Runs every queued packet, ends the worker and frees the ring.
void StopWorkerThread(gl::DriverContext& context);

/// Whether the application's calls reach the queue.
bool QueueRuns(const gl::DriverContext& context);

}  // namespace vek::mt
