#pragma once

#include <condition_variable>
#include <mutex>
#include <shared_mutex>

#include "base/spin_pause.h"

namespace vek::kernel {

/// The kernel driver's one lock. A stream that shares no memory with any stream before it runs with the lock
/// released, as a GPU with a queue for each context runs while the processors go on; whatever else touches the GPUs,
/// their memory map or what the scheduler holds first waits until no such run is left.
class KernelLock {
 public:
  /// It is held for a microsecond or so at a time, so a short spin saves most waiters the sleep and the wake.
  void lock() {
    for (int spin = 0; spin < kSpinsBeforeSleep; ++spin) {
      if (mutex_.try_lock()) return;
      SpinPause();
    }
    mutex_.lock();
  }
  void unlock() { mutex_.unlock(); }

  /// Taken with the lock held: waits, the lock released meanwhile, until no stream runs apart, and lets none begin
  /// until it ends. Scopes nest.
  class Quiet {
   public:
    explicit Quiet(KernelLock& lock);
    ~Quiet() { --lock_.quieting_; }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

   private:
    KernelLock& lock_;
  };

  /// The lock taken and quiet, for a request that may touch anything.
  class Exclusive {
   public:
    explicit Exclusive(KernelLock& lock) : held_(lock), quiet_(lock) {}

   private:
    std::lock_guard<KernelLock> held_;
    Quiet quiet_;
  };

  /// Over the handles of the open adapters and their contexts, and the controls that requests answered without the
  /// lock read: those requests hold it shared, and whatever changes them holds it too, with the lock.
  std::shared_mutex& handles() { return handles_; }

  // With the lock held.
  /// Whether a stream may begin to run apart now.
  bool mayRunApart() const { return quieting_ == 0; }
  bool runsApart() const { return apart_ != 0; }
  /// Runs `work` as a run apart, with the lock released.
  template <class Work>
  void runApart(Work&& work) {
    ++apart_;
    mutex_.unlock();
    struct Relock {
      KernelLock& lock;
      ~Relock() {
        lock.lock();
        --lock.apart_;
        lock.changed_.notify_all();
      }
    } relock{*this};
    work();
  }
  /// Waits, the lock released meanwhile, until `done()` holds or no stream runs apart.
  template <class Done>
  void waitForRunsApart(Done done) {
    std::unique_lock held(mutex_, std::adopt_lock);
    changed_.wait(held, [&] { return apart_ == 0 || done(); });
    held.release();
  }

 private:
  static constexpr int kSpinsBeforeSleep = 200;

  std::mutex mutex_;
  std::shared_mutex handles_;
  std::condition_variable changed_;
  unsigned apart_ = 0;
  unsigned quieting_ = 0;
};

inline KernelLock::Quiet::Quiet(KernelLock& lock) : lock_(lock) {
  ++lock.quieting_;
  lock.waitForRunsApart([] { return false; });
}

}  // namespace vek::kernel
