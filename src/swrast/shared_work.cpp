#include "swrast/shared_work.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/process.h"
#include "platform/thread.h"

namespace vek::swrast {
namespace {

/// Threads that wait between calls, so that a draw of many batches does not start threads for each. One call at a time
/// has them; each joins it only while the calling thread is still at work, so a thread that the system is slow to
/// run holds up nobody. They live as long as the process, which may still draw while its statics go.
class DrawingCrew {
 public:
  static DrawingCrew& Get() {
    static DrawingCrew& crew = *new DrawingCrew;
    return crew;
  }

  /// False when another call has the crew, or when this is a process that `fork` made: the crew's threads stayed
  /// with its parent, which may have held its lock.
  bool run(unsigned threads, const std::function<void(unsigned)>& work) {
    if (owner_ != platform::CurrentProcessId()) return false;
    if (taken_.exchange(true, std::memory_order_acquire)) return false;
    unsigned wanted = 0;
    {
      const std::scoped_lock lock(mutex_);
      grow(threads - 1);
      work_ = &work;
      wanted_ = wanted = std::min(threads, members_ + 1);
      joined_ = 1;
      ++call_;
    }
    // As many as the call takes; the others sleep on.
    for (unsigned woken = 1; woken < wanted; ++woken) called_.notify_one();
    const Closing closing{*this};
    work(0u);
    return true;
  }

 private:
  /// Who has not joined once the calling thread is through finds no call to join; who has is waited for.
  struct Closing {
    DrawingCrew& crew;
    ~Closing() {
      std::unique_lock lock(crew.mutex_);
      crew.work_ = nullptr;
      crew.left_.wait(lock, [this] { return crew.busy_ == 0; });
      crew.taken_.store(false, std::memory_order_release);
    }
  };

  DrawingCrew() = default;

  /// Keeps the members that the system gives.
  void grow(unsigned count) {
    for (; members_ < count; ++members_)
      if (!platform::StartDetachedThread([this] { serve(); })) break;
  }

  [[noreturn]] void serve() {
    uint64_t served = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
      called_.wait(lock, [&] { return call_ != served && work_ && joined_ < wanted_; });
      served = call_;
      const unsigned index = joined_++;
      const std::function<void(unsigned)>& work = *work_;
      ++busy_;
      lock.unlock();
      work(index);
      lock.lock();
      if (--busy_ == 0) left_.notify_one();
    }
  }

  const uint32_t owner_ = platform::CurrentProcessId();
  /// Whether a call has the crew; a call from inside it may come from the same thread.
  std::atomic<bool> taken_ = false;
  std::mutex mutex_;
  std::condition_variable called_;
  std::condition_variable left_;
  /// The rest is guarded by `mutex_`.
  const std::function<void(unsigned)>* work_ = nullptr;
  uint64_t call_ = 0;
  unsigned members_ = 0, wanted_ = 0, joined_ = 0, busy_ = 0;
};

/// The road for a call made while the crew serves another. Its threads are let go from their start rather than
/// joined, as the crew's are: the process may end while the call draws, and a thread that has finished but was never
/// joined or let go would count as lost. The calling thread waits for each to have done its part; what they share lives
/// as long as the last of them.
void ShareAmongNewThreads(unsigned threads, const std::function<void(unsigned)>& work) {
  struct Helpers {
    std::mutex mutex;
    std::condition_variable finished;
    unsigned done = 0;
  };
  const auto helpers = std::make_shared<Helpers>();
  unsigned started = 0;
  for (unsigned index = 1; index < threads; ++index, ++started) {
    const bool made = platform::StartDetachedThread([helpers, &work, index] {
      work(index);
      const std::scoped_lock lock(helpers->mutex);
      ++helpers->done;
      helpers->finished.notify_one();
    });
    if (!made) break;
  }
  work(0u);
  std::unique_lock lock(helpers->mutex);
  helpers->finished.wait(lock, [&] { return helpers->done == started; });
}

}  // namespace

void ShareAmongThreads(unsigned threads, const std::function<void(unsigned)>& work) {
  if (threads <= 1) return work(0u);
  if (!DrawingCrew::Get().run(threads, work)) ShareAmongNewThreads(threads, work);
}

}  // namespace vek::swrast
