#pragma once

#include <cstdint>

#include "context/fwd.h"

namespace vek::mt {

struct MtQueue;

/// The queues whose workers run, each with the names of its context. A worker is in the list from its start until
/// its stop packet is about to be queued.
void NoteWorkerStarted(MtQueue& queue, const context::ObjectNamespace& names);
void NoteWorkerStopping(MtQueue& queue);

/// The processors on which writers keep their workers, each one writer's at most: two writers that kept theirs on one
/// processor would take turns on it for as long as they draw, since the system moves neither a worker kept there nor
/// a thread that only yields to it. The workers of one writer's contexts share its processor, as they run only while
/// it waits. Claims `processor` for one more of the workers that the thread `writer` keeps there; false while another
/// writer's are kept there, and for a processor that the table does not reach. Only the thread `writer` claims for
/// itself; its claims go when it ends.
bool ClaimProcessor(uint32_t writer, uint32_t processor);
/// Readies the calling thread, which a context with a worker has just become current on, to give back its claims when
/// it ends. Claims made after the thread's own destructors ran, as the loader lets go of the context that the thread
/// left current, would outlive the thread; none are made then.
void NoteWriterThread();
/// Gives back one of `writer`'s claims of `processor`.
void GiveBackProcessor(uint32_t writer, uint32_t processor);

/// Returns once the worker of every other running queue of the share group of `names` has run the packets that were
/// published before the call, so that the thread finds the group's objects as the calls that returned left them. A
/// worker in the midst of a present has run the calls before it, and is not waited for further: its caller has not
/// returned, and a present's wait for its blank would hold the thread up for as long. Only a thread of the
/// application waits: the workers never do.
void AwaitOtherQueues(const MtQueue& own, const context::ObjectNamespace& names);

}  // namespace vek::mt
