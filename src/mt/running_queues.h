#pragma once

#include "context/fwd.h"

namespace vek::mt {

struct MtQueue;

/// The queues whose workers run. A worker is in the list from its start until its stop packet is about to be queued.
void NoteWorkerStarted(MtQueue& queue);
void NoteWorkerStopping(MtQueue& queue);

/// Returns once the worker of every other running queue has run the packets that were published before the call, so
/// that a thread whose context shares objects with theirs finds the objects as the calls that returned left them. Only
/// a thread of the application waits: the workers never do.
void AwaitOtherQueues(const MtQueue& own);

}  // namespace vek::mt
