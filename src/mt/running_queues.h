#pragma once

#include <cstdint>

#include "context/fwd.h"

namespace vek::mt {

struct MtQueue;

/// The queues whose workers run. A worker is in the list from its start until its stop packet is about to be queued.
void NoteWorkerStarted(MtQueue& queue);
void NoteWorkerStopping(MtQueue& queue);

/// The processors on which writers keep their workers, each one queue's at most: two writers that kept theirs on one
/// processor would take turns on it for as long as they draw, since the system moves neither a worker kept there nor
/// a thread that only yields to it. Claims `processor` for `queue`, or finds it claimed already by `queue`; false
/// while another queue's worker is kept there, and for a processor that the table does not reach.
bool ClaimProcessor(const MtQueue& queue, uint32_t processor);
/// Gives back `queue`'s claim of `processor`.
void GiveBackProcessor(const MtQueue& queue, uint32_t processor);

/// Returns once the worker of every other running queue has run the packets that were published before the call, so
/// that a thread whose context shares objects with theirs finds the objects as the calls that returned left them. Only
/// a thread of the application waits: the workers never do.
void AwaitOtherQueues(const MtQueue& own);

}  // namespace vek::mt
