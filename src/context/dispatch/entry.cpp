#include "context/dispatch/entry.h"

#include "base/assert.h"
#include "context/gl_error.h"

namespace vek {
namespace {

template <class Signature>
struct Refusal;

template <class R, class... A>
struct Refusal<R(A...)> {
  static R call(A...) {
    RecordGLError(*tBinding.root, GL_INVALID_OPERATION);
    return R();
  }
};

template <Slot, class Signature>
using UninstalledHandler = Refusal<Signature>;

}  // namespace

EntryTemplates::EntryTemplates() { entries_.fill(MakeEntries<UninstalledHandler>()); }

void EntryTemplates::store(Slot slot, EntryFunction windowContext, EntryFunction threadSlot,
                           EntryFunction fixedContext) {
  VEK_ASSERT(!isInstalled(slot));
  const size_t index = SlotIndex(slot);
  installed_[index] = true;
  entries_[static_cast<size_t>(EntryForm::WindowContext)][index] = windowContext;
  entries_[static_cast<size_t>(EntryForm::ThreadSlot)][index] = threadSlot;
  entries_[static_cast<size_t>(EntryForm::FixedContext)][index] = fixedContext;
}

}  // namespace vek

/// Exported for tools that need a function of the driver which does nothing.
extern "C" [[gnu::visibility("default")]] int vekPS() { return 0; }
