#pragma once

#include <cstdint>

#include "context/fwd.h"
#include "context/thread_binding.h"

namespace vek {

/// Guards names and shared objects, of every share group, for as long as it lives. Sections nest freely.
///
/// While only one thread has ever drawn, a section takes no lock; from then on the outermost takes the one object lock.
class [[nodiscard]] NamespaceSection {
 public:
  explicit NamespaceSection(ObjectNamespace& names) : outer_(tBinding.section) {
    if (!outer_) entered_ = enter();
    tBinding.section = &names;
  }
  NamespaceSection(const NamespaceSection&) = delete;
  NamespaceSection& operator=(const NamespaceSection&) = delete;
  ~NamespaceSection() {
    tBinding.section = outer_;
    if (!outer_) leave(entered_);
  }

 private:
  /// How the outermost section went in: with the lock, or without it, announced by the thread's own mark or by the
  /// shared count.
  enum class Entered : uint8_t { Locked, Marked, Counted };

  static Entered enter();
  static void leave(Entered entered);

  ObjectNamespace* outer_;
  Entered entered_ = Entered::Counted;
};

/// Makes every later section take the object lock, and waits for those that began without it. There is no way back.
/// Must not be called inside a section.
void EnterMultiContextMode();
bool IsMultiContextMode();

/// Enters multi-context mode at once if the settings ask for that.
void InitObjectSharing();

/// Enters multi-context mode as soon as a second thread has called it, unless the settings forbid that.
void NoteBindingThread();
/// The same for a thread that changes a share group without binding a context; it does not count as the first.
void NoteThreadUsingSharedObjects();

}  // namespace vek
