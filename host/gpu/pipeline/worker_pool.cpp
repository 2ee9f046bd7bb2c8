#include "gpu/pipeline/worker_pool.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <chrono>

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

/// How long a helper that has run its pieces looks for the next job before it sleeps: a frame's jobs come a few
/// tens of microseconds apart, and waking a helper that sleeps takes about as long.
constexpr std::chrono::microseconds kAwakeAfterJob{100};

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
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
    crew_->announced.fetch_add(1, std::memory_order_release);
  }
  for (Helper& helper : crew_->helpers) helper.wake.notify_one();
  for (Helper& helper : crew_->helpers) helper.thread.join();
}

unsigned WorkerPool::Cores() { return std::max(1u, std::thread::hardware_concurrency()); }

bool WorkerPool::forked() const { return owner_ != ThisProcess(); }

void WorkerPool::start(unsigned count, const Piece& piece, unsigned most) {
  next_.store(0, std::memory_order_relaxed);
  homed_ = false;
  const unsigned used = std::min({size_, count, most});
  open(count, piece, used, [&](unsigned worker) { return worker < used; });
}

void WorkerPool::runHomed(unsigned count, const Home& home, const Piece& piece) {
  // Alone, or with one piece, there is no one to share with.
  if (size_ == 1 || count <= 1) return run(count, piece);
  if (!queues_) queues_ = std::make_unique<Queue[]>(size_);
  // The pieces are sorted by home, each worker's in their own order.
  for (unsigned worker = 0; worker < size_; ++worker) queues_[worker].end = 0;
  for (unsigned index = 0; index < count; ++index) ++queues_[home(index) % size_].end;
  unsigned begin = 0, workers = 1;
  for (unsigned worker = 0; worker < size_; ++worker) {
    Queue& queue = queues_[worker];
    const unsigned pieces = queue.end;
    if (pieces != 0) workers = worker + 1;
    queue.next.store(begin, std::memory_order_relaxed);
    queue.end = begin;
    begin += pieces;
  }
  order_.resize(count);
  for (unsigned index = 0; index < count; ++index) order_[queues_[home(index) % size_].end++] = index;
  homed_ = true;
  open(count, piece, workers, [&](unsigned worker) {
    const Queue& queue = queues_[worker];
    return queue.next.load(std::memory_order_relaxed) < queue.end;
  });
  finish();
}

template <class Wanted>
void WorkerPool::open(unsigned count, const Piece& piece, unsigned workers, const Wanted& wanted) {
  if (count != 0) ++jobsStarted_;
  alone_ = forked();
  if (alone_) {
    // A helper may have held the crew's lock at the fork; the calling thread runs every piece in `finish`.
    piece_ = &piece;
    count_ = count;
    return;
  }
  Crew& crew = *crew_;
  std::unique_lock lock(crew.mutex);
  while (crew.helpers.size() + 1 < workers) {
    Helper& helper = crew.helpers.emplace_back();
    helper.thread = std::thread(&WorkerPool::serve, this, static_cast<unsigned>(crew.helpers.size()), std::ref(helper));
  }
  piece_ = &piece;
  count_ = count;
  crew.open = true;
  // Every helper is told, as one woken late for an earlier job may look at the open one.
  crew.wanted.clear();
  unsigned worker = 1;
  for (Helper& helper : crew.helpers) {
    helper.wanted = worker < workers && wanted(worker);
    if (helper.wanted) {
      crew.wanted.push_back(&helper);
      helper.place = static_cast<unsigned>(crew.wanted.size());
    }
    ++worker;
  }
  if (crew.wanted.empty()) return;
  ++crew.job;
  crew.announced.store(crew.job, std::memory_order_release);
  lock.unlock();
  wakeFrom(0);
}

/// A wake is a system call that takes several microseconds where the helper's core sleeps, which is most of a small
/// job when one thread makes them all. So each that joins wakes some of the others: the one at place p (the caller
/// at 0) wakes those at p + 2^k for each 2^k above p. Those awake double at each round of wakes, and each helper is
/// woken once. One woken late wakes its own late, and the pieces that they would have taken go to the others.
void WorkerPool::wakeFrom(unsigned place) {
  const std::vector<Helper*>& wanted = crew_->wanted;
  for (size_t next = place + std::bit_ceil(place + 1); next <= wanted.size(); next += next - place)
    if (wanted[next - 1]->asleep.load(std::memory_order_relaxed)) wanted[next - 1]->wake.notify_one();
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
    if (crew.job == seen && !crew.stopping) {
      lock.unlock();
      const auto until = std::chrono::steady_clock::now() + kAwakeAfterJob;
      while (crew.announced.load(std::memory_order_acquire) == seen && std::chrono::steady_clock::now() < until)
        Pause();
      lock.lock();
    }
    self.asleep.store(true, std::memory_order_relaxed);
    self.wake.wait(lock, [&] { return crew.stopping || crew.job != seen; });
    self.asleep.store(false, std::memory_order_relaxed);
    if (crew.stopping) return;
    seen = crew.job;
    if (!crew.open || !self.wanted) continue;
    ++crew.working;
    const unsigned place = self.place;
    lock.unlock();
    wakeFrom(place);
    takePieces(worker);
    lock.lock();
    if (--crew.working == 0) crew.finished.notify_one();
  }
}

void WorkerPool::takePieces(unsigned worker) {
  if (homed_) return takeHomedPieces(worker);
  // The job stays as it is until every worker has left it, so it is read once.
  const Piece& piece = *piece_;
  const unsigned count = count_;
  for (unsigned i = next_.fetch_add(1, std::memory_order_relaxed); i < count;
       i = next_.fetch_add(1, std::memory_order_relaxed)) {
    piece(worker, i);
  }
}

void WorkerPool::takeHomedPieces(unsigned worker) {
  const Piece& piece = *piece_;
  // Its own pieces first, then those that the others have not taken yet.
  for (unsigned k = 0; k < size_; ++k) {
    Queue& queue = queues_[(worker + k) % size_];
    if (queue.next.load(std::memory_order_relaxed) >= queue.end) continue;
    for (unsigned i = queue.next.fetch_add(1, std::memory_order_relaxed); i < queue.end;
         i = queue.next.fetch_add(1, std::memory_order_relaxed)) {
      piece(worker, order_[i]);
    }
  }
}

}  // namespace vek::gpu
