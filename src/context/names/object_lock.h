#pragma once

#include <atomic>
#include <cstdint>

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

/// Guards names and shared objects, of every share group, for as long as it lives. Sections nest freely.
///
/// While only one thread has ever drawn, a section takes no lock; from then on the outermost takes the one object lock.
class [[nodiscard]] NamespaceSection {
 public:
  explicit NamespaceSection(ObjectNamespace& names) : outer_(tBinding.section) {
    if (!outer_) enterOutermost();
    tBinding.section = &names;
  }
  NamespaceSection(const NamespaceSection&) = delete;
  NamespaceSection& operator=(const NamespaceSection&) = delete;
  ~NamespaceSection() {
    tBinding.section = outer_;
    if (marked_) {
      marked_->inside.store(false, std::memory_order_release);
    } else if (!outer_) {
      leave(entered_);
    }
  }

 private:
  /// How the outermost section went in: with the lock, or without it, announced by the thread's own mark or by the
  /// shared count.
  enum class Entered : uint8_t { Locked, Marked, Counted };

  /// Inline for the common case, where the thread has its mark and one thread alone uses objects.
  void enterOutermost() {
    SectionFlag* const flag = tBinding.sectionFlag;
    if (flag && !gMultiContext.load(std::memory_order_relaxed) && mark(*flag)) {
      marked_ = flag;
    } else {
      entered_ = enter();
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
  static Entered enter();
  static void leave(Entered entered);

  ObjectNamespace* outer_;
  /// The thread's mark, set inline; otherwise `entered_` says how the outermost section went in.
  SectionFlag* marked_ = nullptr;
  Entered entered_ = Entered::Counted;
};

/// Makes every later section take the object lock, and waits for those that began without it. There is no way back.
/// Must not be called inside a section.
void EnterMultiContextMode();
bool IsMultiContextMode();
/// Those that wait for the outermost section of theirs to go in; the lock serves them in the order that they came.
uint32_t ThreadsWaitingForObjectLock();

/// Enters multi-context mode at once if the settings ask for that.
void InitObjectSharing();

/// Enters multi-context mode as soon as a second thread has called it, unless the settings forbid that.
void NoteBindingThread();
/// The same for a thread that changes a share group without binding a context; it does not count as the first.
void NoteThreadUsingSharedObjects();

}  // namespace vek::context
