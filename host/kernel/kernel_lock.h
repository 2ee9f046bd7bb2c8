#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "base/cache_line.h"
#include "base/spin_pause.h"

namespace vek::kernel {

/// The kernel driver's one lock. A stream that shares no memory with any stream before it runs with the lock
/// released, as a GPU with a queue for each context runs while the processors go on; whatever else touches the GPUs,
/// their memory map or what the scheduler holds first waits until no such run is left.
///
/// A run apart begins once the request that accepted it lets go of the lock. What must follow it under the lock is
/// left to whoever holds the lock when it ends, who sees to it before anything else and before letting go, so that
/// the thread that ran it need not wait for the lock a second time. Every holder therefore finds the ends of all runs
/// that ended before it took the lock already seen to.
class KernelLock {
 public:
  /// A stream's run apart and what follows it. `run` comes without the lock, on the thread that accepted the stream,
  /// and says whether `finish` may be left to another holder; `finish` comes with the lock held and must not wait.
  /// Where `run` answers false, that thread takes the lock itself for `finish`, which may then wait for other runs.
  struct ApartRun {
    bool (*run)(ApartRun&) = nullptr;
    void (*finish)(ApartRun&) = nullptr;
    /// In the list of ends left to the holder.
    ApartRun* next = nullptr;
  };

  /// It is held for a few microseconds at a time, so a spin saves most waiters the sleep and the wake.
  void lock() {
    acquire();
    finishLeftRuns();
  }
  /// Lets go; then runs the stream that the holder accepted to run apart, if any.
  void unlock() {
    ApartRun* const apart = std::exchange(afterRelease_, nullptr);
    release();
    if (apart) runApart(*apart);
  }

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
  /// Whether a stream runs apart, or has run and waits for its end to be seen to.
  bool runsApart() const { return apart_ != 0; }
  /// Counts `apart` as running apart, and runs it once the holder lets go. The last thing that a request does with
  /// the lock: nothing may wait after it.
  void runAfterRelease(ApartRun& apart) {
    ++apart_;
    afterRelease_ = &apart;
  }
  /// Waits, the lock released meanwhile, until `done()` holds or no stream runs apart.
  template <class Done>
  void waitForRunsApart(Done done);

 private:
  /// How long a waiter spins before it sleeps, by the clock, since a pause lasts ten times longer on some processors
  /// than on others. Threads that each take the lock a few times a frame, as every swap does, find it held by one or
  /// two others and wait a few microseconds, and seldom over twenty; a thread woken from a sleep may wait a tenth of a
  /// millisecond or more before a busy machine runs it again.
  static constexpr std::chrono::microseconds kSpinBeforeSleep{50};
  static constexpr int kPausesBetweenClockReads = 16;

  void acquire() {
    if (mutex_.try_lock()) return;
    const auto sleepAt = std::chrono::steady_clock::now() + kSpinBeforeSleep;
    for (int spin = 1;; ++spin) {
      SpinPause();
      if (mutex_.try_lock()) return;
      if (spin % kPausesBetweenClockReads == 0 && std::chrono::steady_clock::now() >= sleepAt) break;
    }
    mutex_.lock();
  }
  /// Lets go of the mutex with no end left unseen: one left while it was held is seen to by taking it again.
  void release() {
    for (;;) {
      finishLeftRuns();
      mutex_.unlock();
      if (!endLeftMeanwhile() || !mutex_.try_lock()) return;
    }
  }
  void runApart(ApartRun& apart) {
    if (apart.run(apart)) return leaveEnd(apart);
    acquire();
    finishLeftRuns();
    endRun(apart);
    // Its end is not on the list, so a holder asleep until no run is left hears of it here.
    wakeWaiters();
    release();
  }
  /// Hands the end to the holder, or sees to it when the lock is free.
  void leaveEnd(ApartRun& apart) {
    for (ApartRun* head = left_.load(std::memory_order_relaxed);;) {
      apart.next = head;
      if (left_.compare_exchange_weak(head, &apart, std::memory_order_release, std::memory_order_relaxed)) break;
    }
    handoffs_.fetch_add(1, std::memory_order_seq_cst);
    if (mutex_.try_lock()) release();
  }
  /// After letting go of the mutex: whether an end was left while it was held. The two steps on `handoffs_`, here and
  /// in `leaveEnd`, come in one order: either this one sees the end, or that thread tries the mutex after it was let
  /// go.
  bool endLeftMeanwhile() {
    handoffs_.fetch_add(1, std::memory_order_seq_cst);
    return left_.load(std::memory_order_acquire) != nullptr;
  }
  /// With the mutex held. Only a holder takes ends off the list, so the head that it reads is not taken meanwhile.
  void finishLeftRuns() {
    bool finished = false;
    for (ApartRun* head = left_.load(std::memory_order_acquire); head != nullptr;) {
      if (!left_.compare_exchange_weak(head, head->next, std::memory_order_acquire, std::memory_order_acquire))
        continue;
      endRun(*head);
      finished = true;
      head = left_.load(std::memory_order_acquire);
    }
    if (finished) wakeWaiters();
  }
  /// With the mutex held, after an end: wakes the holders asleep in `waitForRunsApart`.
  void wakeWaiters() {
    if (waiting_ == 0) return;
    changes_.fetch_add(1, std::memory_order_release);
    changes_.notify_all();
  }
  void endRun(ApartRun& apart) {
    --apart_;
    apart.finish(apart);
  }

  // Three lines that different threads write: the mutex with what only its holder changes; the handles, which the
  // requests answered beside the lock take shared; and what the ends of runs apart leave.
  alignas(kCacheLineBytes) std::mutex mutex_;
  ApartRun* afterRelease_ = nullptr;
  /// Holders asleep in `waitForRunsApart`.
  unsigned waiting_ = 0;
  unsigned apart_ = 0;
  unsigned quieting_ = 0;
  alignas(kCacheLineBytes) std::shared_mutex handles_;
  /// The ends of runs apart that wait for the holder, last first.
  alignas(kCacheLineBytes) std::atomic<ApartRun*> left_ = nullptr;
  std::atomic<unsigned> handoffs_ = 0;
  /// What wakes the holders asleep in `waitForRunsApart`: a change of the count.
  std::atomic<unsigned> changes_ = 0;
};

template <class Done>
void KernelLock::waitForRunsApart(Done done) {
  ++waiting_;
  for (;;) {
    const unsigned seen = changes_.load(std::memory_order_acquire);
    finishLeftRuns();
    if (apart_ == 0 || done()) break;
    mutex_.unlock();
    // An end left meanwhile is seen to at once; one left later finds the mutex free, and its thread wakes this one.
    if (!endLeftMeanwhile()) changes_.wait(seen, std::memory_order_acquire);
    acquire();
  }
  --waiting_;
}

inline KernelLock::Quiet::Quiet(KernelLock& lock) : lock_(lock) {
  ++lock.quieting_;
  lock.waitForRunsApart([] { return false; });
}

}  // namespace vek::kernel
