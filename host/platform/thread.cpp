#include "platform/thread.h"

#include <linux/futex.h>
#include <linux/membarrier.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <system_error>
#include <utility>

namespace vek::platform {

uint32_t CurrentThreadId() {
  static constinit std::atomic<uint32_t> lastId = 0;
  thread_local const uint32_t id = ++lastId;
  return id;
}

void Sleep(uint32_t milliseconds) {
  if (milliseconds == 0) return std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool StartDetachedThread(std::function<void()> body) {
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_t thread;
  const bool started =
      pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
      pthread_create(
          &thread, &attributes,
          [](void* argument) -> void* {
            const std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(argument));
            (*run)();
            return nullptr;
          },
          owned.get()) == 0;
  pthread_attr_destroy(&attributes);
  if (started) static_cast<void>(owned.release());
  return started;
}

uint32_t CurrentProcessorNumber() {
  const int processor = sched_getcpu();
  return processor < 0 ? kNoProcessor : static_cast<uint32_t>(processor);
}

std::vector<uint32_t> ProcessorsOfCurrentThread() {
  std::vector<uint32_t> processors;
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return processors;
  for (uint32_t processor = 0; processor < CPU_SETSIZE; ++processor)
    if (CPU_ISSET(processor, &set)) processors.push_back(processor);
  return processors;
}

namespace {

static_assert(sizeof(cpu_set_t) == 16 * sizeof(uint64_t), "a move keeps the whole set of the system");

/// The set that holds `processor` alone.
cpu_set_t OnlyProcessor(uint32_t processor) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(processor, &one);
  return one;
}

}  // namespace

ThreadMove::ThreadMove(uint32_t processor) : processor_(processor) {
  cpu_set_t own;
  if (processor >= CPU_SETSIZE || sched_getaffinity(0, sizeof own, &own) != 0 || !CPU_ISSET(processor, &own)) return;
  std::memcpy(own_, &own, sizeof own);
  // The system moves the thread before the call returns.
  const cpu_set_t one = OnlyProcessor(processor);
  moved_ = sched_setaffinity(0, sizeof one, &one) == 0;
}

ThreadMove::~ThreadMove() {
  if (!moved_) return;
  // A set that is no longer the move's own was given from outside since, and stays. The system cannot compare and set
  // in one step, so a change that lands within the two calls below, or within the two of the move's start, is still
  // lost, as is one to exactly the move's processor.
  cpu_set_t now;
  const cpu_set_t one = OnlyProcessor(processor_);
  if (sched_getaffinity(0, sizeof now, &now) != 0 || !CPU_EQUAL(&now, &one)) return;
  cpu_set_t own;
  std::memcpy(&own, own_, sizeof own);
  // Fails only if none of the processors is still there.
  sched_setaffinity(0, sizeof own, &own);
}

bool MoveCurrentThreadTo(uint32_t processor) { return ThreadMove(processor).moved(); }

// The kernel compares the word with `expected` and queues the thread in one step, so a wake that follows a change made
// before the call is never lost.
void WaitWhileEqual(const std::atomic<uint32_t>& word, uint32_t expected) {
  static_assert(sizeof word == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);
  syscall(SYS_futex, &word, FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void WakeAllWaitingOn(const std::atomic<uint32_t>& word) {
  syscall(SYS_futex, &word, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

void Event::set() {
  // Either a waiter on its way to sleep sees the signal in the kernel's compare, or this thread sees the waiter.
  signalled_.store(1, std::memory_order_seq_cst);
  if (sleepers_.load(std::memory_order_seq_cst) != 0)
    syscall(SYS_futex, &signalled_, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

bool Event::sleepForSet(const std::chrono::steady_clock::time_point* deadline) {
  while (signalled_.exchange(0, std::memory_order_acquire) == 0) {
    timespec left{};
    if (deadline) {
      const auto remaining = *deadline - std::chrono::steady_clock::now();
      if (remaining <= std::chrono::steady_clock::duration::zero()) return false;
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(remaining);
      left = {.tv_sec = static_cast<time_t>(seconds.count()),
              .tv_nsec = static_cast<long>(std::chrono::nanoseconds(remaining - seconds).count())};
    }
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    syscall(SYS_futex, &signalled_, FUTEX_WAIT_PRIVATE, 0, deadline ? &left : nullptr, nullptr, 0);
    sleepers_.fetch_sub(1, std::memory_order_relaxed);
  }
  return true;
}

void Event::wait() { sleepForSet(nullptr); }

bool Event::waitFor(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  return sleepForSet(&deadline);
}

std::unique_ptr<Thread> Thread::Start(std::function<uint32_t()> body) {
  std::unique_ptr<Thread> thread(new Thread);
  try {
    thread->thread_ = std::thread([&state = thread->state_, body = std::move(body)] {
      state.store(body() == 0 ? ThreadRunState::Succeeded : ThreadRunState::Failed, std::memory_order_release);
    });
  } catch (const std::system_error&) {
    return nullptr;
  }
  return thread;
}

Thread::~Thread() {
  if (thread_.joinable()) thread_.join();
}

bool Thread::keepOn(uint32_t processor) {
  if (!thread_.joinable()) return false;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (processor == kNoProcessor) {
    // The caller's processors as they are now, not the starter's when it started: the user may have narrowed the
    // process's since, and a thread let go must stay within them.
    if (sched_getaffinity(0, sizeof set, &set) != 0) return false;
  } else {
    if (processor >= CPU_SETSIZE) return false;
    CPU_SET(processor, &set);
  }
  return pthread_setaffinity_np(thread_.native_handle(), sizeof set, &set) == 0;
}

namespace {

/// Registers the process for expedited barriers once; the system refuses them before that.
bool RegisterForBarriers() {
  static const bool registered = [] {
    const long commands = syscall(SYS_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
    return commands > 0 && (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0 &&
           syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
  }();
  return registered;
}

}  // namespace

bool BarriersOnEveryThreadSupported() { return RegisterForBarriers(); }

bool BarrierOnEveryThread() {
  return RegisterForBarriers() && syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0;
}

namespace {
std::atomic<unsigned> gDrawingThreads = 1;
}  // namespace

void SetDrawingThreads(unsigned count) { gDrawingThreads.store(std::max(count, 1u), std::memory_order_relaxed); }
unsigned DrawingThreads() { return gDrawingThreads.load(std::memory_order_relaxed); }

}  // namespace vek::platform
