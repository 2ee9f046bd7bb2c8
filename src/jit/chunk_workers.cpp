#include "jit/chunk_workers.h"

#include <algorithm>

#include "jit/state.h"
#include "platform/process.h"
#include "platform/processor.h"
#include "platform/thread.h"

namespace vek::jit {

JitChunkWorkers::JitChunkWorkers(unsigned threads)
    : threads_(std::max(threads, 1u)), owner_(platform::CurrentProcessId()) {}

JitChunkWorkers::~JitChunkWorkers() {
  if (forked()) {
    for (std::unique_ptr<platform::Thread>& helper : helpers_) (void)helper.release();
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  posted_.notify_all();
  // Each thread's destructor waits for its body to end.
  helpers_.clear();
}

bool JitChunkWorkers::forked() const { return owner_ != platform::CurrentProcessId(); }

void JitChunkWorkers::startThreads() {
  while (helpers_.size() + 1 < threads_) {
    std::unique_ptr<platform::Thread> thread = platform::Thread::Start([this] {
      std::unique_lock lock(mutex_);
      uint64_t seen = generation_;
      while (true) {
        posted_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) return 0u;
        seen = generation_;
        work(lock);
      }
    });
    // Without more threads the calling thread takes what is left.
    if (!thread) break;
    helpers_.push_back(std::move(thread));
  }
}

void JitChunkWorkers::work(std::unique_lock<std::mutex>& lock) {
  while (job_.next < job_.count) {
    const size_t index = job_.next++;
    const Job job = job_;
    lock.unlock();
    job.function(job.first + index * job.recordBytes);
    lock.lock();
    if (++job_.finished == job_.count) done_.notify_all();
  }
}

void JitChunkWorkers::run(JitChunkFunction function, size_t count, size_t recordBytes, std::byte* first) {
  if (count == 0) return;
  if (count == 1 || threads_ == 1 || forked()) {
    for (size_t i = 0; i < count; ++i) function(first + i * recordBytes);
    return;
  }
  const std::lock_guard turn(runs_);
  std::unique_lock lock(mutex_);
  startThreads();
  // Record 0 is the caller's; the others go to whichever thread asks first, the caller too once it is done.
  job_ = {.function = function, .first = first, .recordBytes = recordBytes, .count = count, .next = 1};
  ++generation_;
  posted_.notify_all();
  lock.unlock();
  function(first);
  lock.lock();
  ++job_.finished;
  work(lock);
  done_.wait(lock, [&] { return job_.finished == job_.count; });
  job_ = {};
}

void JitDispatchChunks(JitChunkWorkers* workers, JitChunkFunction function, size_t count, size_t recordBytes,
                       std::byte* first) {
  if (workers) return workers->run(function, count, recordBytes, first);
  for (size_t i = 0; i < count; ++i) function(first + i * recordBytes);
}

JitChunkWorkers& SharedChunkWorkers() {
  static JitChunkWorkers workers(std::clamp(platform::Processor().logicalCount, 1u, kRunBanks));
  return workers;
}

}  // namespace vek::jit
