#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vek::platform {

/// A small number, never 0 and never reused, that names the calling thread.
uint32_t CurrentThreadId();

/// Sleeping for 0 gives up the rest of the time slice.
void Sleep(uint32_t milliseconds);

/// Runs `body` on a thread of its own that nobody joins. The thread is let go from its start, where a thread let go
/// after it was made would count as lost should the process end in between. False when the system gives no thread.
bool StartDetachedThread(std::function<void()> body);

/// What `CurrentProcessorNumber` answers where the system does not say.
inline constexpr uint32_t kNoProcessor = UINT32_MAX;
/// The processor that runs the calling thread now; the thread may move to another at any time after. Costs a read.
uint32_t CurrentProcessorNumber();

/// The processors that the calling thread may run on now, lowest first.
std::vector<uint32_t> ProcessorsOfCurrentThread();
/// Moves the calling thread to `processor`, one of those that it may run on, and leaves it free to run on all of them
/// again: from there the system moves it only as it moves any thread. False when it could not be moved.
bool MoveCurrentThreadTo(uint32_t processor);

/// The calling thread kept on one processor of those it may run on, while the move lasts. Its own set comes back when
/// the move ends, unless the thread's processors were changed from outside meanwhile: that change stands.
class ThreadMove {
 public:
  explicit ThreadMove(uint32_t processor);
  ThreadMove(const ThreadMove&) = delete;
  ThreadMove& operator=(const ThreadMove&) = delete;
  ~ThreadMove();

  /// False when the thread could not be moved, and runs where it ran.
  bool moved() const { return moved_; }

 private:
  static constexpr uint32_t kSetWords = 16;
  /// The thread's processors before the move, one bit each, as the system's set of 1024.
  uint64_t own_[kSetWords] = {};
  uint32_t processor_;
  bool moved_ = false;
};

/// Whether `BarrierOnEveryThread` works here. A thread that only stores a flag and then loads another needs no
/// barrier of its own when the thread that stores the other and loads the first calls it in between.
bool BarriersOnEveryThreadSupported();
/// Makes every running thread of the process pass a full memory barrier before it returns; false when it could not.
bool BarrierOnEveryThread();

/// Sleeps while `word` holds `expected`. It may also return for no reason, so the caller reads the word again.
void WaitWhileEqual(const std::atomic<uint32_t>& word, uint32_t expected);
/// Wakes every thread that sleeps on `word`. The caller changes the word first.
void WakeAllWaitingOn(const std::atomic<uint32_t>& word);

/// An auto-reset event: each `set` lets one `wait` through, now or later. A set makes a system call only while a
/// thread sleeps on the event, and the woken thread takes no lock on its way out. The event outlives every `set`.
class Event {
 public:
  void set();
  void wait();
  /// False when the time ran out first.
  bool waitFor(std::chrono::milliseconds timeout);

 private:
  /// Sleeps until a set, or until `timeout` has passed when it is not null; true when it took a set.
  bool sleepForSet(const std::chrono::steady_clock::time_point* deadline);

  /// 1 from a set until a wait takes it.
  std::atomic<uint32_t> signalled_ = 0;
  /// Threads that sleep on `signalled_`, or are about to.
  std::atomic<uint32_t> sleepers_ = 0;
};

enum class ThreadRunState { Succeeded, Failed, Running };

/// A thread whose body returns an exit code. Destroying it waits for the body to end.
class Thread {
 public:
  /// Null when the system has no thread to give.
  static std::unique_ptr<Thread> Start(std::function<uint32_t()> body);
  ~Thread();

  ThreadRunState runState() const { return state_.load(std::memory_order_acquire); }

  /// Keeps the thread on `processor` from now on, or with `kNoProcessor` lets it run again on every processor that
  /// the calling thread may use now. A sleeping thread is woken there; false when the system refuses.
  bool keepOn(uint32_t processor);

 private:
  Thread() = default;

  std::atomic<ThreadRunState> state_ = ThreadRunState::Running;
  std::thread thread_;
};

/// The threads among which drawing on the processor is shared, as the GPU's workers are set: at least 1. The kernel
/// driver sets it whenever its count of workers changes.
void SetDrawingThreads(unsigned count);
unsigned DrawingThreads();

}  // namespace vek::platform
