#include "mt/running_queues.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "context/names/object_namespace.h"
#include "context/thread_binding.h"
#include "gl/api/shared_deletes.h"
#include "gl/driver_context.h"
#include "mt/mt_queue.h"
#include "mt/ring.h"
#include "platform/thread.h"

namespace vek::mt {
namespace {

/// The queues, and those that threads wait for. The lock is not held while a thread waits: a worker may wait for its
/// group's lock, which a thread that starts a worker holds while it adds its queue. A queue that a thread waits for
/// stops only after the wait.
struct RunningQueues {
  struct Entry {
    MtQueue* queue;
    /// Lives as long as the context, whose worker is stopped before it goes.
    const context::ObjectNamespace* names;
  };

  std::mutex mutex;
  std::condition_variable waitsEnded;
  std::vector<Entry> queues;
  /// A queue once for each thread that waits for it.
  std::vector<const MtQueue*> awaited;
};

/// Never destroyed, as contexts may be torn down after the statics at the process's end.
RunningQueues& Running() {
  static auto* const running = new RunningQueues;
  return *running;
}

/// Processors past the last slot are never claimed. A slot holds the writer in its upper half and the count of its
/// workers kept there in its lower half; it changes only when a writer keeps a worker elsewhere.
constexpr uint32_t kClaimedProcessors = 1024;
std::array<std::atomic<uint64_t>, kClaimedProcessors> gKeptWorkers{};

constexpr uint32_t WriterOf(uint64_t slot) { return static_cast<uint32_t>(slot >> 32); }
constexpr uint32_t CountOf(uint64_t slot) { return static_cast<uint32_t>(slot); }

/// A worker that has run everything it was given keeps up, as does one that has begun a present after all of it;
/// one that no longer runs never will.
bool KeepsUp(const MtQueue& queue, uint64_t published) {
  return queue.reader.packetsRun.load(std::memory_order_acquire) >= published ||
         queue.reader.packetsSettled.load(std::memory_order_acquire) >= published ||
         queue.worker->runState() != platform::ThreadRunState::Running;
}

/// Whether the two namespaces are of one share group now. The group's lock stands for the group, and follows it
/// when groups join.
bool OneGroup(const context::ObjectNamespace& a, const context::ObjectNamespace& b) {
  return &a.groupLock() == &b.groupLock();
}

/// Set once the thread has given its claims back. The loader lets go of a context that the thread left current only
/// after that, and the flush of that release claims nothing: no destructor would be left to give the claim back.
constinit thread_local bool tClaimsGiven = false;

/// Gives back, as its thread ends, every claim of the thread: a context that it left without a current thread would
/// hold its claim until another thread took the context over or it went, and no writer could keep its workers there.
struct ClaimsOfThread {
  uint32_t writer = 0;
  ~ClaimsOfThread() {
    tClaimsGiven = true;
    for (std::atomic<uint64_t>& slot : gKeptWorkers) {
      uint64_t seen = slot.load(std::memory_order_acquire);
      while (CountOf(seen) != 0 && WriterOf(seen) == writer &&
             !slot.compare_exchange_weak(seen, 0, std::memory_order_acq_rel, std::memory_order_acquire)) {
      }
    }
  }
};

/// Where a context of the group, queued or not, deletes objects that the group shares.
void AwaitGroupQueues(gl::DriverContext& context) { AwaitOtherQueues(*context.queue, *context.names); }

/// Made when the thread first becomes a writer, so that its destructor runs at the thread's end.
ClaimsOfThread& ClaimsOfThisThread() {
  thread_local ClaimsOfThread claims;
  return claims;
}

}  // namespace

void NoteWorkerStarted(MtQueue& queue, const context::ObjectNamespace& names) {
  gl::SetGroupCallsWait(&AwaitGroupQueues);
  RunningQueues& running = Running();
  const std::lock_guard lock(running.mutex);
  running.queues.push_back({&queue, &names});
}

void NoteWorkerStopping(MtQueue& queue) {
  RunningQueues& running = Running();
  std::unique_lock lock(running.mutex);
  std::erase_if(running.queues, [&](const RunningQueues::Entry& entry) { return entry.queue == &queue; });
  running.waitsEnded.wait(lock, [&] { return std::ranges::find(running.awaited, &queue) == running.awaited.end(); });
}

bool ClaimProcessor(uint32_t writer, uint32_t processor) {
  if (processor >= kClaimedProcessors || tClaimsGiven) return false;
  ClaimsOfThisThread().writer = writer;
  std::atomic<uint64_t>& slot = gKeptWorkers[processor];
  for (uint64_t seen = slot.load(std::memory_order_acquire);;) {
    if (CountOf(seen) != 0 && WriterOf(seen) != writer) return false;
    const uint64_t claimed = uint64_t{writer} << 32 | (CountOf(seen) + 1);
    if (slot.compare_exchange_weak(seen, claimed, std::memory_order_acq_rel, std::memory_order_acquire)) return true;
  }
}

void NoteWriterThread() {
  if (!tClaimsGiven) ClaimsOfThisThread().writer = platform::CurrentThreadId();
}

void GiveBackProcessor(uint32_t writer, uint32_t processor) {
  if (processor >= kClaimedProcessors) return;
  std::atomic<uint64_t>& slot = gKeptWorkers[processor];
  for (uint64_t seen = slot.load(std::memory_order_acquire); CountOf(seen) != 0 && WriterOf(seen) == writer;) {
    const uint64_t left = CountOf(seen) == 1 ? 0 : seen - 1;
    if (slot.compare_exchange_weak(seen, left, std::memory_order_acq_rel, std::memory_order_acquire)) return;
  }
}

void AwaitOtherQueues(const MtQueue& own, const context::ObjectNamespace& names) {
  if (context::tBinding.queueWorker) return;
  RunningQueues& running = Running();
  std::vector<std::pair<MtQueue*, uint64_t>> waits;
  {
    const std::lock_guard lock(running.mutex);
    for (const RunningQueues::Entry& entry : running.queues) {
      if (entry.queue == &own || !OneGroup(*entry.names, names)) continue;
      waits.emplace_back(entry.queue, entry.queue->shared.packetsPublished.load(std::memory_order_acquire));
      running.awaited.push_back(entry.queue);
    }
  }
  for (const auto& wait : waits) {
    MtQueue& queue = *wait.first;
    const uint64_t published = wait.second;
    AwaitWorker(
        queue, published, [&] { return KeepsUp(queue, published); }, false, MtWake::AtCountOrChange);
  }
  {
    const std::lock_guard lock(running.mutex);
    for (const auto& wait : waits) running.awaited.erase(std::ranges::find(running.awaited, wait.first));
  }
  running.waitsEnded.notify_all();
}

}  // namespace vek::mt
