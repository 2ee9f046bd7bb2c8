/*
 * Keeps one process-wide callback and runs it on the asking thread, answering 0 while none is set.
 */
#include "device/submit/submission_requests.h"

#include <atomic>

namespace vek::device {
namespace {

std::atomic<WaitingThreadsRequest> gWaitingThreadsRequest = nullptr;

}  // namespace

void SetWaitingThreadsRequest(WaitingThreadsRequest request) {
  gWaitingThreadsRequest.store(request, std::memory_order_release);
}

uint32_t AskWaitingThreadsToSubmit() {
  // Loaded once, so the pointer tested is the one called.
  const WaitingThreadsRequest request = gWaitingThreadsRequest.load(std::memory_order_acquire);
  return request ? request() : 0;
}

}  // namespace vek::device
