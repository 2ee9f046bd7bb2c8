#pragma once

#include <cstdint>

namespace vek::device {

/// Asks the threads that wait for a lock which the calling thread holds to submit what their contexts have recorded,
/// and returns, once each of them has answered, how many submitted something. Such a thread cannot get on to its own
/// next submission before the caller lets the lock go, and the memory that other contexts dropped while it recorded
/// waits for that submission. The layer that owns the locks fills it in; until then nobody is asked.
using WaitingThreadsRequest = uint32_t (*)();
void SetWaitingThreadsRequest(WaitingThreadsRequest request);
uint32_t AskWaitingThreadsToSubmit();

}  // namespace vek::device
