#pragma once

#include <new>

#include "context/dispatch/fetch.h"
#include "context/table/command.h"

namespace vek::context {

/// A frame is what an entry does before its body. When `enter` says no, the body is skipped and the entry returns zero.
struct NoFrame {
  static bool enter(gl::DriverContext&) { return true; }
};

[[gnu::cold]] void RecordOutOfMemory(gl::DriverContext& context);

/// Turns a body `R Body(DriverContext&, A...)` into the entry function `R call(A...)`.
template <class Fetch, class Frame, auto Body>
struct Entry;

template <class Fetch, class Frame, class R, class... A, R (*Body)(gl::DriverContext&, A...)>
struct Entry<Fetch, Frame, Body> {
  static R call(A... args) {
    gl::DriverContext& context = Fetch::context();
    try {
      if (Frame::enter(context)) return Body(context, args...);
    } catch (const std::bad_alloc&) {
      RecordOutOfMemory(context);
    }
    return R();
  }
};

/// The entries that execute commands at once, in each of the three forms.
class EntryTemplates {
 public:
  /// Starts with every slot, in every form, holding the entry of `uninstalled`: what a command does that no module
  /// brings.
  explicit EntryTemplates(const Entries& uninstalled);

  /// Compiles only if the body's parameters are exactly the command's.
  template <Slot S, class Frame, auto Body>
  void add() {
    using Function = SignatureOf<S>*;
    store(S, reinterpret_cast<EntryFunction>(Function{&Entry<WindowContextFetch, Frame, Body>::call}),
          reinterpret_cast<EntryFunction>(Function{&Entry<ThreadSlotFetch, Frame, Body>::call}),
          reinterpret_cast<EntryFunction>(Function{&Entry<FixedContextFetch, Frame, Body>::call}));
  }

  const Entries& of(EntryForm form) const { return entries_[static_cast<size_t>(form)]; }
  bool isInstalled(Slot slot) const { return installed_[SlotIndex(slot)]; }

 private:
  void store(Slot slot, EntryFunction windowContext, EntryFunction threadSlot, EntryFunction fixedContext);

  std::array<Entries, 3> entries_;
  std::array<bool, kSlotCount> installed_{};
};

}  // namespace vek::context
