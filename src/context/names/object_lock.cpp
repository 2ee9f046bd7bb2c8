#include "context/names/object_lock.h"

#include <array>
#include <atomic>
#include <mutex>
#include <thread>

#include "base/assert.h"
#include "config/settings.h"
#include "platform/thread.h"

namespace vek::context {

alignas(64) constinit std::atomic<bool> gMultiContext = false;

namespace {

/// Bits of the setting `ObjectLockFlags`.
constexpr uint32_t kAlwaysLock = 0x2;
constexpr uint32_t kIgnoreOtherThreads = 0x4;

/// Given out in the order in which threads ask for it. A thread that lets it go and asks again at once waits behind
/// those that were already waiting: otherwise one thread that keeps changing objects can shut out another for as long
/// as it goes on, while what the other has recorded, and all the memory that waits for it to be sent, stays behind.
class TurnLock {
 public:
  void lock() {
    const uint32_t turn = next_.fetch_add(1, std::memory_order_relaxed);
    for (uint32_t serving = serving_.load(std::memory_order_acquire); serving != turn;
         serving = serving_.load(std::memory_order_acquire))
      serving_.wait(serving, std::memory_order_acquire);
  }
  void unlock() {
    serving_.fetch_add(1, std::memory_order_release);
    serving_.notify_all();
  }
  /// Not counting the holder.
  uint32_t waiting() const {
    // The turns served, read first, never pass the turns given out as read after them.
    const uint32_t served = serving_.load(std::memory_order_relaxed);
    const uint32_t asked = next_.load(std::memory_order_relaxed) - served;
    return asked == 0 ? 0 : asked - 1;
  }

 private:
  std::atomic<uint32_t> next_ = 0;
  std::atomic<uint32_t> serving_ = 0;
};

alignas(64) constinit TurnLock gObjectLock;
constinit std::atomic<int> gUnlockedSections = 0;
std::atomic<std::thread::id> gFirstBindingThread;

/// The marks that threads set while they are in a section that took no lock; a thread keeps its mark until it ends.
/// A thread beyond these announces its sections by the shared count, which costs two locked operations a section.
constexpr size_t kSectionFlags = 256;
constinit std::array<SectionFlag, kSectionFlags> gSectionFlags{};

/// Set once the thread has given its mark back. A thread still opens sections after that, as it lets go of a context
/// that it left current at its end; those are counted, for another thread may hold the mark by then.
constinit thread_local bool tSectionFlagGiven = false;

/// Gives the thread's mark back when the thread ends.
struct HeldSectionFlag {
  SectionFlag* flag = nullptr;
  ~HeldSectionFlag() {
    tSectionFlagGiven = true;
    tBinding.sectionFlag = nullptr;
    if (flag) flag->taken.store(false, std::memory_order_release);
  }
};
thread_local HeldSectionFlag tHeldSectionFlag;

/// The calling thread's mark, taken at its first section; null where the switching thread could not make the others
/// pass a barrier, or when every mark is taken (tried again at each section, which is rare enough).
SectionFlag* ThisThreadsSectionFlag() {
  if (tBinding.sectionFlag) return tBinding.sectionFlag;
  if (tSectionFlagGiven || !platform::BarriersOnEveryThreadSupported()) return nullptr;
  for (SectionFlag& flag : gSectionFlags) {
    bool free = false;
    if (flag.taken.load(std::memory_order_relaxed) || !flag.taken.compare_exchange_strong(free, true)) continue;
    tHeldSectionFlag.flag = &flag;
    tBinding.sectionFlag = &flag;
    return &flag;
  }
  return nullptr;
}

}  // namespace

NamespaceSection::Entered NamespaceSection::enter() {
  if (!gMultiContext.load(std::memory_order_relaxed)) {
    if (SectionFlag* flag = ThisThreadsSectionFlag()) {
      if (mark(*flag)) return Entered::Marked;
    } else {
      ++gUnlockedSections;
      if (!gMultiContext) return Entered::Counted;
      --gUnlockedSections;
    }
  }
  gObjectLock.lock();
  return Entered::Locked;
}

void NamespaceSection::leave(Entered entered) {
  switch (entered) {
    case Entered::Locked: gObjectLock.unlock(); break;
    case Entered::Marked: tBinding.sectionFlag->inside.store(false, std::memory_order_release); break;
    case Entered::Counted: --gUnlockedSections; break;
  }
}

void EnterMultiContextMode() {
  if (gMultiContext) return;
  VEK_ASSERT(!tBinding.section);
  const std::lock_guard holdLockedSectionsBack(gObjectLock);
  gMultiContext = true;
  // A thread that could not be made to pass a barrier never took a mark.
  platform::BarrierOnEveryThread();
  while (gUnlockedSections != 0) std::this_thread::yield();
  for (const SectionFlag& flag : gSectionFlags)
    while (flag.inside.load(std::memory_order_acquire)) std::this_thread::yield();
}

bool IsMultiContextMode() { return gMultiContext; }

uint32_t ThreadsWaitingForObjectLock() { return gObjectLock.waiting(); }

void InitObjectSharing() {
  if (config::CurrentSettings.ObjectLockFlags & kAlwaysLock) EnterMultiContextMode();
}

void NoteBindingThread() {
  std::thread::id none;
  gFirstBindingThread.compare_exchange_strong(none, std::this_thread::get_id());
  NoteThreadUsingSharedObjects();
}

void NoteThreadUsingSharedObjects() {
  const std::thread::id first = gFirstBindingThread;
  if (first == std::thread::id() || first == std::this_thread::get_id()) return;
  if (!(config::CurrentSettings.ObjectLockFlags & kIgnoreOtherThreads)) EnterMultiContextMode();
}

}  // namespace vek::context
