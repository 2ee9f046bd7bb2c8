#pragma once

#include "context/fwd.h"

namespace vek::mt {

struct MtQueue;

/// Returns once the worker has run every packet written before the call. Only the queue's writer, the thread on which
/// the context is current, may drain it. Costs one test when nothing is pending.
void QueueKickWorker(MtQueue& queue);

/// Drains the queue of the calling thread's current context, if it has one.
void DrainCurrentQueue();

/// Drains the context's queue when the context is current on the calling thread. A context current nowhere was drained
/// when it was let go; one current on another thread belongs to that thread.
void DrainIfCurrentHere(context::ContextRoot& root);

}  // namespace vek::mt
