#include "gpu/pipeline/worker_pool.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace vek::gpu {
namespace {

/// The calling process, without a system call for every job: a child that `fork` makes takes its own id as it starts.
int ThisProcess() {
  static std::atomic<int> process = [] {
    pthread_atfork(nullptr, nullptr, [] { process.store(getpid(), std::memory_order_relaxed); });
    return static_cast<int>(getpid());
  }();
  return process.load(std::memory_order_relaxed);
}

}  // namespace

WorkerPool::WorkerPool(unsigned workers) : size_(workers != 0 ? workers : Cores()), owner_(ThisProcess()) {}

WorkerPool::~WorkerPool() {
  // Another process's threads can be neither woken nor joined, and their crew may be locked.
  if (forked()) {
    (void)crew_.release();
    return;
  }
  {
    const std::lock_guard lock(crew_->mutex);
    crew_->stopping = true;
  }
  for (Helper& helper : crew_->helpers) helper.wake.notify_one();
  for (Helper& helper : crew_->helpers) helper.thread.join();
}

unsigned WorkerPool::Cores() { return std::max(1u, std::thread::hardware_concurrency()); }

bool WorkerPool::forked() const { return owner_ != ThisProcess(); }

void WorkerPool::start(unsigned count, const Piece& piece, unsigned most) {
  next_.store(0, std::memory_order_relaxed);
  alone_ = forked();
  if (alone_) {
    // A helper may have held the crew's lock at the fork; the calling thread runs every piece in `finish`.
    piece_ = &piece;
    count_ = count;
    return;
  }
  const unsigned used = std::min({size_, count, most});
  Crew& crew = *crew_;
  std::unique_lock lock(crew.mutex);
  while (crew.helpers.size() + 1 < used) {
    Helper& helper = crew.helpers.emplace_back();
    helper.thread = std::thread(&WorkerPool::serve, this, static_cast<unsigned>(crew.helpers.size()), std::ref(helper));
  }
  piece_ = &piece;
  count_ = count;
  crew.open = true;
  crew.joining = used;
  if (used <= 1) return;
  ++crew.job;
  lock.unlock();
  unsigned worker = 1;
  for (auto helper = crew.helpers.begin(); worker < used; ++helper, ++worker) helper->wake.notify_one();
}

void WorkerPool::finish() {
  takePieces(0);
  if (alone_) {
    piece_ = nullptr;
    return;
  }
  Crew& crew = *crew_;
  std::unique_lock lock(crew.mutex);
  crew.finished.wait(lock, [&] { return crew.working == 0; });
  crew.open = false;
  piece_ = nullptr;
}

void WorkerPool::serve(unsigned worker, Helper& self) {
  Crew& crew = *crew_;
  uint64_t seen = 0;
  std::unique_lock lock(crew.mutex);
  for (;;) {
    self.wake.wait(lock, [&] { return crew.stopping || crew.job != seen; });
    if (crew.stopping) return;
    seen = crew.job;
    if (!crew.open || worker >= crew.joining) continue;
    ++crew.working;
    lock.unlock();
    takePieces(worker);
    lock.lock();
    if (--crew.working == 0) crew.finished.notify_one();
  }
}

void WorkerPool::takePieces(unsigned worker) {
  // The job stays as it is until every worker has left it, so it is read once.
  const Piece& piece = *piece_;
  const unsigned count = count_;
  for (unsigned i = next_.fetch_add(1, std::memory_order_relaxed); i < count;
       i = next_.fetch_add(1, std::memory_order_relaxed)) {
    piece(worker, i);
  }
}

}  // namespace vek::gpu
