#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "base/ref.h"
#include "context/fwd.h"
#include "context/thread_binding.h"

namespace vek::context {

/// A thread's mark while it is in a section that took no lock.
struct alignas(64) SectionFlag {
  std::atomic<bool> taken = false;
  std::atomic<bool> inside = false;
};

/// Set once, for good, when a second thread begins to use objects: every section takes the lock from then on.
[[gnu::visibility("hidden")]] extern std::atomic<bool> gMultiContext;

/// The lock of one share group, given out in the order in which threads ask for it. A thread that lets it go and asks
/// again at once waits behind those that were already waiting: otherwise one thread that keeps changing objects can
/// shut out another for as long as it goes on, while what the other has recorded, and all the memory that waits for it
/// to be sent, stays behind.
///
/// The next in line spins for a moment, since the holder is often about to leave; the others sleep until their turn.
///
/// Each context starts with a lock of its own. When groups join, the joining group's lock is merged into the other's
/// and from then on stands for it, so that whatever kept it, a namespace or an object, reaches the joint group's lock.
class alignas(64) ShareGroupLock : public RefCounted {
 public:
  /// The lock that this one stands for now: itself, unless it was merged.
  ShareGroupLock& current();
  /// Makes this lock, which has not been merged, stand for `other` from now on. Hold both.
  void mergeInto(ShareGroupLock& other);

  void lock();
  /// False, without waiting, when another thread holds it or waits for it.
  bool tryLock();
  void unlock();
  /// Not counting the holder.
  uint32_t waiting() const;
  /// For the holder: asks the threads that wait for the lock to submit what their contexts have recorded, and returns
  /// once each of them has answered: how many submitted something.
  uint32_t askWaitersToSubmit();

 private:
  /// The thread whose turn is n sleeps on slot n % kWaitSlots, so that a hand-over wakes the next thread and seldom
  /// any other.
  struct WaitSlot {
    /// Changed by each hand-over to a turn of this slot, which is what a sleeper waits for.
    std::atomic<uint32_t> handOvers = 0;
    std::atomic<uint32_t> sleepers = 0;
  };
  static constexpr uint32_t kWaitSlots = 8;

  /// `requestsSeen` is the holder's count of requests as it was before the turn was taken.
  void waitForTurn(uint32_t turn, uint32_t requestsSeen);
  /// Submits for the holder, once for each of its requests.
  void answerRequest(uint32_t turn, uint32_t& requestsSeen);

  std::atomic<uint32_t> next_ = 0;
  std::atomic<uint32_t> serving_ = 0;
  /// Raised by the holder to ask the waiting threads to submit. The turns before `askedBefore_` each answer once in
  /// `answers_`; `submitted_` counts those that had something to submit.
  std::atomic<uint32_t> requests_ = 0;
  std::atomic<uint32_t> askedBefore_ = 0;
  std::atomic<uint32_t> answers_ = 0;
  std::atomic<uint32_t> submitted_ = 0;
  std::array<WaitSlot, kWaitSlots> slots_{};
  /// Set once; the reference keeps the lock that it names.
  std::atomic<ShareGroupLock*> mergedInto_ = nullptr;
  Ref<ShareGroupLock> keptMergedInto_;
};

/// Guards the names and shared objects of a share group, for as long as it lives. Sections nest freely.
///
/// While only one thread has ever drawn, a section takes no lock; from then on the outermost takes the lock of its
/// namespace's share group, so that contexts that share nothing never wait on each other. A section nested in it for a
/// namespace of another group takes that group's lock too.
class [[nodiscard]] NamespaceSection {
 public:
  explicit NamespaceSection(ObjectNamespace& names) : outer_(tBinding.section) {
    if (!outer_) {
      enterOutermost(names);
    } else if (outer_ != &names) {
      enterNested(names);
    }
    tBinding.section = &names;
  }
  /// For a thread that reaches into an object of another group while it may hold locks that the group's own threads
  /// wait for, as an eviction does: takes `lock`, the object's group lock, only if that needs no wait. Null stands for
  /// an object that no context sees any more. Check `entered()` before touching the object.
  NamespaceSection(ShareGroupLock* lock, std::try_to_lock_t);
  /// The outermost section of `names`, for a thread that holds a lock which threads inside the section may wait for:
  /// entered only if that needs no wait. Check `entered()`.
  NamespaceSection(ObjectNamespace& names, std::try_to_lock_t);
  NamespaceSection(const NamespaceSection&) = delete;
  NamespaceSection& operator=(const NamespaceSection&) = delete;
  bool entered() const { return !refused_; }
  ~NamespaceSection() {
    tBinding.section = outer_;
    if (marked_) {
      marked_->inside.store(false, std::memory_order_release);
    } else if (locked_) {
      unlock();
    } else if (counted_) {
      uncount();
    }
  }

 private:
  /// Inline for the common case, where the thread has its mark and one thread alone uses objects.
  void enterOutermost(ObjectNamespace& names) {
    SectionFlag* const flag = tBinding.sectionFlag;
    if (flag && !gMultiContext.load(std::memory_order_relaxed) && mark(*flag)) {
      marked_ = flag;
    } else {
      enter(names);
    }
  }
  /// Either this thread sees the switch, or the switching thread sees the mark: it makes every thread pass a barrier
  /// between its store and its reads, so the store of the mark here needs none.
  static bool mark(SectionFlag& flag) {
    flag.inside.store(true, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (!gMultiContext.load(std::memory_order_relaxed)) return true;
    flag.inside.store(false, std::memory_order_release);
    return false;
  }
  void enter(ObjectNamespace& names);
  void enterNested(ObjectNamespace& names);
  bool holdsAlready(const ShareGroupLock& lock) const;
  void lock(ObjectNamespace& names);
  void noteLocked(ShareGroupLock& lock);
  void unlock();
  static void uncount();
  friend uint32_t AskThreadsWaitingForHeldLocksToSubmit();

  ObjectNamespace* outer_;
  /// The thread's mark, set inline; otherwise the group lock that this section took, or whether it went in without a
  /// lock, announced by the shared count. A nested section that needed no lock has none of the three.
  SectionFlag* marked_ = nullptr;
  ShareGroupLock* locked_ = nullptr;
  bool counted_ = false;
  bool refused_ = false;
  /// The next section further out on this thread that holds a lock.
  NamespaceSection* outerLocked_ = nullptr;
};

/// The sections of two namespaces at once, as a join needs. Their groups' locks are taken in one order on every thread,
/// so two threads that join each other's groups cannot each hold the lock that the other waits for.
class [[nodiscard]] JoiningSection {
 public:
  JoiningSection(ObjectNamespace& joining, ObjectNamespace& source);

 private:
  std::optional<NamespaceSection> first_, second_;
};

/// Makes every later section take its group's lock, and waits for those that began without one. There is no way back.
/// Must not be called inside a section.
void EnterMultiContextMode();
bool IsMultiContextMode();
/// Those that wait for a section of theirs to take the lock of `names`' share group; it serves them in the order that
/// they came.
uint32_t ThreadsWaitingForObjectLock(const ObjectNamespace& names);

/// Asks the threads that wait for a group lock which the calling thread holds to submit what their contexts have
/// recorded, as memory that the calling thread needs may wait for that; returns once each has answered, with how many
/// submitted something. A thread answers from inside its wait, and only for a context that it drives itself.
uint32_t AskThreadsWaitingForHeldLocksToSubmit();

/// Enters multi-context mode at once if the settings ask for that, and lets the device reach the threads that wait for
/// a lock.
void InitObjectSharing();

/// Enters multi-context mode as soon as a second thread has called it, unless the settings forbid that.
void NoteBindingThread();
/// The same for a thread that changes a share group without binding a context; it does not count as the first.
void NoteThreadUsingSharedObjects();

}  // namespace vek::context
