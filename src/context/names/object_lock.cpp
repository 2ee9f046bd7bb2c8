#include "context/names/object_lock.h"

#include <array>
#include <atomic>
#include <functional>
#include <thread>
#include <utility>

#include "base/assert.h"
#include "config/settings.h"
#include "context/context_root.h"
#include "context/dispatch/dispatch_state.h"
#include "context/names/object_namespace.h"
#include "device/hw_context.h"
#include "device/submit/submission_requests.h"
#include "platform/thread.h"

namespace vek::context {

alignas(64) constinit std::atomic<bool> gMultiContext = false;

namespace {

/// Bits of the setting `ObjectLockFlags`.
constexpr uint32_t kAlwaysLock = 0x2;
constexpr uint32_t kIgnoreOtherThreads = 0x4;

/// 1 once the switch to locked sections is complete: a section that would take a lock waits for it, while the switch
/// waits for the sections that began without one.
constinit std::atomic<uint32_t> gLockingOn = 0;

constinit std::atomic<int> gUnlockedSections = 0;
std::atomic<std::thread::id> gFirstBindingThread;

/// The marks that threads set while they are in a section that took no lock; a thread keeps its mark until it ends.
/// A thread beyond these announces its sections by the shared count, which costs two locked operations a section.
constexpr size_t kSectionFlags = 256;
constinit std::array<SectionFlag, kSectionFlags> gSectionFlags{};

/// Set once the thread has given its mark back. A thread still opens sections after that, as it lets go of a context
/// that it left current at its end; those are counted, for another thread may hold the mark by then.
constinit thread_local bool tSectionFlagGiven = false;

/// The innermost section of this thread that holds a group lock; null when the outermost took none.
constinit thread_local NamespaceSection* tLockedSection = nullptr;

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

void WaitUntilLockingIsOn() {
  while (gLockingOn.load(std::memory_order_acquire) == 0) platform::WaitWhileEqual(gLockingOn, 0);
}

/// Takes the lock that `lock` stands for, and gives it.
ShareGroupLock& LockCurrent(ShareGroupLock& lock) {
  for (;;) {
    ShareGroupLock& current = lock.current();
    current.lock();
    // The group may have joined another while this thread waited.
    if (&lock.current() == &current) return current;
    current.unlock();
  }
}

/// How long a holder that asks the waiting threads to submit gives a thread that is not yet waiting, in milliseconds.
constexpr int kMomentsForAWaiter = 10;

/// A short spin, for a holder that is about to leave; a few microseconds.
constexpr int kSpinsBeforeSleeping = 200;

void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

/// What a thread that waits for a lock does when the holder asks: it submits what its context has recorded, if memory
/// that other threads dropped waits for that. A context that a command queue's worker drives is the worker's to
/// submit, and the worker answers for itself when it waits; the application's thread answers only while it runs a
/// call itself, with the worker idle.
bool SubmitWhileWaiting() {
  const bool workerMayRun =
      !tBinding.queueWorker && !tBinding.drainedForCall && tBinding.dispatch && tBinding.dispatch->hasFrontTable();
  if (workerMayRun) return false;
  const ContextRoot* const root = tBinding.root;
  if (!root || !root->hw) return false;
  device::HwContext& hw = *root->hw;
  if (!hw.kernelContext().hasPendingReleases()) return false;
  hw.flush();
  return true;
}

}  // namespace

ShareGroupLock& ShareGroupLock::current() {
  ShareGroupLock* lock = this;
  while (ShareGroupLock* merged = lock->mergedInto_.load(std::memory_order_acquire)) lock = merged;
  return *lock;
}

void ShareGroupLock::mergeInto(ShareGroupLock& other) {
  VEK_ASSERT(!mergedInto_.load(std::memory_order_relaxed) && &other.current() != this);
  keptMergedInto_ = &other;
  mergedInto_.store(&other, std::memory_order_release);
}

void ShareGroupLock::lock() {
  // Read before the turn is taken, so that a request of a holder that counts this thread is new to it.
  const uint32_t requestsSeen = requests_.load(std::memory_order_seq_cst);
  const uint32_t turn = next_.fetch_add(1, std::memory_order_seq_cst);
  if (serving_.load(std::memory_order_acquire) != turn) waitForTurn(turn, requestsSeen);
}

void ShareGroupLock::waitForTurn(uint32_t turn, uint32_t requestsSeen) {
  // Only the thread right behind the holder spins: the others have a whole section or more to wait.
  for (int spin = 0; spin < kSpinsBeforeSleeping && turn - serving_.load(std::memory_order_relaxed) == 1; ++spin) {
    SpinPause();
    if (serving_.load(std::memory_order_acquire) == turn) return;
  }
  WaitSlot& slot = slots_[turn % kWaitSlots];
  slot.sleepers.fetch_add(1, std::memory_order_seq_cst);
  for (;;) {
    const uint32_t handOvers = slot.handOvers.load(std::memory_order_seq_cst);
    // Either the unlock that serves this turn sees the sleeper, or this read sees the turn served.
    if (serving_.load(std::memory_order_seq_cst) == turn) break;
    // Either the request sees this sleeper and wakes it, or this read sees the request.
    answerRequest(turn, requestsSeen);
    platform::WaitWhileEqual(slot.handOvers, handOvers);
  }
  slot.sleepers.fetch_sub(1, std::memory_order_relaxed);
}

void ShareGroupLock::answerRequest(uint32_t turn, uint32_t& requestsSeen) {
  const uint32_t request = requests_.load(std::memory_order_seq_cst);
  if (request == requestsSeen) return;
  requestsSeen = request;
  // A thread that came after the holder counted the waiters submits too, but the holder does not wait for it.
  const bool asked = static_cast<int32_t>(askedBefore_.load(std::memory_order_acquire) - turn) > 0;
  const bool submitted = SubmitWhileWaiting();
  if (!asked) return;
  if (submitted) submitted_.fetch_add(1, std::memory_order_relaxed);
  answers_.fetch_add(1, std::memory_order_seq_cst);
  platform::WakeAllWaitingOn(answers_);
}

uint32_t ShareGroupLock::askWaitersToSubmit() {
  const uint32_t asked = next_.load(std::memory_order_seq_cst);
  const uint32_t waiters = asked - serving_.load(std::memory_order_relaxed) - 1;
  if (waiters == 0) return 0;
  const uint32_t answersBefore = answers_.load(std::memory_order_acquire);
  const uint32_t submittedBefore = submitted_.load(std::memory_order_acquire);
  askedBefore_.store(asked, std::memory_order_release);
  requests_.fetch_add(1, std::memory_order_seq_cst);
  for (WaitSlot& slot : slots_) {
    if (slot.sleepers.load(std::memory_order_seq_cst) == 0) continue;
    slot.handOvers.fetch_add(1, std::memory_order_seq_cst);
    platform::WakeAllWaitingOn(slot.handOvers);
  }
  // The waiters cannot leave before this thread lets the lock go, so each of them answers.
  for (;;) {
    const uint32_t answers = answers_.load(std::memory_order_seq_cst);
    if (answers - answersBefore >= waiters) break;
    platform::WaitWhileEqual(answers_, answers);
  }
  return submitted_.load(std::memory_order_acquire) - submittedBefore;
}

bool ShareGroupLock::tryLock() {
  uint32_t turn = serving_.load(std::memory_order_acquire);
  return next_.compare_exchange_strong(turn, turn + 1, std::memory_order_acquire, std::memory_order_relaxed);
}

void ShareGroupLock::unlock() {
  const uint32_t turn = serving_.load(std::memory_order_relaxed) + 1;
  serving_.store(turn, std::memory_order_seq_cst);
  WaitSlot& slot = slots_[turn % kWaitSlots];
  if (slot.sleepers.load(std::memory_order_seq_cst) == 0) return;
  slot.handOvers.fetch_add(1, std::memory_order_seq_cst);
  platform::WakeAllWaitingOn(slot.handOvers);
}

// The turns given out are read first: each one after the turn served, read next, was still waiting then. Read the
// other way round, a thread that let the lock go and asked again in between would count as waiting.
uint32_t ShareGroupLock::waiting() const {
  const uint32_t asked = next_.load(std::memory_order_seq_cst);
  const auto behindHolder = static_cast<int32_t>(asked - serving_.load(std::memory_order_seq_cst)) - 1;
  return behindHolder > 0 ? static_cast<uint32_t>(behindHolder) : 0;
}

void NamespaceSection::enter(ObjectNamespace& names) {
  if (!gMultiContext.load(std::memory_order_relaxed)) {
    if (SectionFlag* flag = ThisThreadsSectionFlag()) {
      if (mark(*flag)) {
        marked_ = flag;
        return;
      }
    } else {
      ++gUnlockedSections;
      if (!gMultiContext) {
        counted_ = true;
        return;
      }
      --gUnlockedSections;
    }
  }
  if (gLockingOn.load(std::memory_order_acquire) == 0) WaitUntilLockingIsOn();
  lock(names);
}

NamespaceSection::NamespaceSection(ShareGroupLock* lock, std::try_to_lock_t) : outer_(tBinding.section) {
  // Without a lock in use, as while one thread alone has used objects, nobody else can be in the object either.
  if (!lock || !gMultiContext.load(std::memory_order_relaxed) || (outer_ && !tLockedSection)) return;
  // Sections that began without a lock may still be running until the switch is done.
  if (gLockingOn.load(std::memory_order_acquire) == 0) {
    refused_ = true;
    return;
  }
  ShareGroupLock& current = lock->current();
  if (holdsAlready(current)) return;
  if (!current.tryLock()) {
    refused_ = true;
  } else if (&lock->current() != &current) {
    current.unlock();
    refused_ = true;
  } else {
    noteLocked(current);
  }
}

NamespaceSection::NamespaceSection(ObjectNamespace& names, std::try_to_lock_t) : outer_(tBinding.section) {
  SectionFlag* const flag = tBinding.sectionFlag;
  if (!outer_ && flag && !gMultiContext.load(std::memory_order_relaxed) && mark(*flag)) {
    marked_ = flag;
  } else if (outer_ || gLockingOn.load(std::memory_order_acquire) == 0) {
    // Inside another section, or while the switch to locking is under way, entering could wait.
    refused_ = true;
  } else if (ShareGroupLock& current = names.ownGroupLock().current(); !current.tryLock()) {
    refused_ = true;
  } else if (&names.ownGroupLock().current() != &current) {
    current.unlock();
    refused_ = true;
  } else {
    noteLocked(current);
  }
  if (!refused_) tBinding.section = &names;
}

void NamespaceSection::enterNested(ObjectNamespace& names) {
  // An outermost section that took no lock needs none inside it either.
  if (tLockedSection) lock(names);
}

bool NamespaceSection::holdsAlready(const ShareGroupLock& lock) const {
  for (const NamespaceSection* section = tLockedSection; section; section = section->outerLocked_)
    if (section->locked_ == &lock) return true;
  return false;
}

void NamespaceSection::lock(ObjectNamespace& names) {
  if (!holdsAlready(names.groupLock())) noteLocked(LockCurrent(names.ownGroupLock()));
}

void NamespaceSection::noteLocked(ShareGroupLock& lock) {
  locked_ = &lock;
  outerLocked_ = std::exchange(tLockedSection, this);
}

void NamespaceSection::unlock() {
  tLockedSection = outerLocked_;
  locked_->unlock();
}

void NamespaceSection::uncount() { --gUnlockedSections; }

JoiningSection::JoiningSection(ObjectNamespace& joining, ObjectNamespace& source) {
  const bool joiningFirst = std::less<const ShareGroupLock*>()(&joining.groupLock(), &source.groupLock());
  first_.emplace(joiningFirst ? joining : source);
  second_.emplace(joiningFirst ? source : joining);
}

void EnterMultiContextMode() {
  if (gMultiContext) return;
  VEK_ASSERT(!tBinding.section);
  // The sections that this thread opens next wait for the one that switches.
  bool off = false;
  if (!gMultiContext.compare_exchange_strong(off, true)) return;
  // A thread that could not be made to pass a barrier never took a mark.
  platform::BarrierOnEveryThread();
  while (gUnlockedSections != 0) std::this_thread::yield();
  for (const SectionFlag& flag : gSectionFlags)
    while (flag.inside.load(std::memory_order_acquire)) std::this_thread::yield();
  gLockingOn.store(1, std::memory_order_release);
  platform::WakeAllWaitingOn(gLockingOn);
}

bool IsMultiContextMode() { return gMultiContext; }

uint32_t ThreadsWaitingForObjectLock(const ObjectNamespace& names) { return names.groupLock().waiting(); }

uint32_t AskThreadsWaitingForHeldLocksToSubmit() {
  if (!tLockedSection) return 0;
  const auto anyWaits = [] {
    for (const NamespaceSection* section = tLockedSection; section; section = section->outerLocked_)
      if (section->locked_->waiting() != 0) return true;
    return false;
  };
  // A thread that handed a lock on to this one may have lost its processor to it before it could ask again; on a busy
  // machine it may wait a while for one. A few moments' sleep lets it come to the lock.
  for (int moment = 0; moment < kMomentsForAWaiter && !anyWaits(); ++moment) platform::Sleep(1);
  uint32_t submitted = 0;
  for (const NamespaceSection* section = tLockedSection; section; section = section->outerLocked_)
    submitted += section->locked_->askWaitersToSubmit();
  return submitted;
}

void InitObjectSharing() {
  device::SetWaitingThreadsRequest(AskThreadsWaitingForHeldLocksToSubmit);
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
