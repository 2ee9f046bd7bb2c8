#include "mt/running_queues.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include "context/thread_binding.h"
#include "mt/mt_queue.h"
#include "mt/ring.h"
#include "platform/thread.h"

namespace vek::mt {
namespace {

/// Held while a thread waits, so that no queue of the list stops and goes meanwhile.
struct RunningQueues {
  std::mutex mutex;
  std::vector<MtQueue*> queues;
};

/// Never destroyed, as contexts may be torn down after the statics at the process's end.
RunningQueues& Running() {
  static auto* const running = new RunningQueues;
  return *running;
}

/// Processors past the last slot are never claimed. A claim changes only when a writer keeps its worker elsewhere.
constexpr uint32_t kClaimedProcessors = 1024;
std::array<std::atomic<const MtQueue*>, kClaimedProcessors> gKeptWorkers{};

/// A worker that has run everything it was given keeps up; one that no longer runs never will.
bool KeepsUp(const MtQueue& queue, uint64_t published) {
  return queue.reader.packetsRun.load(std::memory_order_acquire) >= published ||
         queue.worker->runState() != platform::ThreadRunState::Running;
}

}  // namespace

void NoteWorkerStarted(MtQueue& queue) {
  RunningQueues& running = Running();
  const std::lock_guard lock(running.mutex);
  running.queues.push_back(&queue);
}

void NoteWorkerStopping(MtQueue& queue) {
  RunningQueues& running = Running();
  const std::lock_guard lock(running.mutex);
  std::erase(running.queues, &queue);
}

bool ClaimProcessor(const MtQueue& queue, uint32_t processor) {
  if (processor >= kClaimedProcessors) return false;
  const MtQueue* holder = nullptr;
  return gKeptWorkers[processor].compare_exchange_strong(holder, &queue, std::memory_order_acq_rel) || holder == &queue;
}

void GiveBackProcessor(const MtQueue& queue, uint32_t processor) {
  if (processor >= kClaimedProcessors) return;
  const MtQueue* holder = &queue;
  gKeptWorkers[processor].compare_exchange_strong(holder, nullptr, std::memory_order_acq_rel);
}

void AwaitOtherQueues(const MtQueue& own) {
  if (context::tBinding.queueWorker) return;
  RunningQueues& running = Running();
  const std::lock_guard lock(running.mutex);
  for (MtQueue* queue : running.queues) {
    if (queue == &own) continue;
    const uint64_t published = queue->shared.packetsPublished.load(std::memory_order_acquire);
    AwaitWorker(*queue, published, [&] { return KeepsUp(*queue, published); });
  }
}

}  // namespace vek::mt
