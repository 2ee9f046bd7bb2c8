#include "gpu/pipeline/worker_pool.h"

#include <unistd.h>

namespace vek::gpu {

WorkerPool::WorkerPool(unsigned workers) : size_(workers != 0 ? workers : Cores()), owner_(getpid()) {}

WorkerPool::~WorkerPool() {
  // Another process's threads can be neither woken nor joined.
  if (owner_ != getpid()) {
    (void)helpers_.release();
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  for (Helper& helper : *helpers_) helper.wake.notify_one();
  for (Helper& helper : *helpers_) helper.thread.join();
}

unsigned WorkerPool::Cores() { return std::max(1u, std::thread::hardware_concurrency()); }

void WorkerPool::start(unsigned count, const Piece& piece, unsigned most) {
  const unsigned used = owner_ == getpid() ? std::min({size_, count, most}) : 1;
  std::unique_lock lock(mutex_);
  while (helpers_->size() + 1 < used) {
    Helper& helper = helpers_->emplace_back();
    helper.thread = std::thread(&WorkerPool::serve, this, static_cast<unsigned>(helpers_->size()), std::ref(helper));
  }
  piece_ = &piece;
  count_ = count;
  joining_ = used;
  next_.store(0, std::memory_order_relaxed);
  if (used <= 1) return;
  ++job_;
  lock.unlock();
  unsigned worker = 1;
  for (auto helper = helpers_->begin(); worker < used; ++helper, ++worker) helper->wake.notify_one();
}

void WorkerPool::finish() {
  takePieces(0);
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [this] { return working_ == 0; });
  piece_ = nullptr;
}

void WorkerPool::serve(unsigned worker, Helper& self) {
  uint64_t seen = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    self.wake.wait(lock, [&] { return stopping_ || job_ != seen; });
    if (stopping_) return;
    seen = job_;
    if (piece_ == nullptr || worker >= joining_) continue;
    ++working_;
    lock.unlock();
    takePieces(worker);
    lock.lock();
    if (--working_ == 0) finished_.notify_one();
  }
}

void WorkerPool::takePieces(unsigned worker) {
  for (unsigned i = next_.fetch_add(1, std::memory_order_relaxed); i < count_;
       i = next_.fetch_add(1, std::memory_order_relaxed)) {
    (*piece_)(worker, i);
  }
}

}  // namespace vek::gpu
