#include "context/dispatch/entry.h"

#include "base/assert.h"

namespace vek::context {

EntryTemplates::EntryTemplates(const Entries& uninstalled) { entries_.fill(uninstalled); }

void EntryTemplates::store(Slot slot, EntryFunction windowContext, EntryFunction threadSlot,
                           EntryFunction fixedContext) {
  VEK_ASSERT(!isInstalled(slot));
  const size_t index = SlotIndex(slot);
  installed_[index] = true;
  entries_[static_cast<size_t>(EntryForm::WindowContext)][index] = windowContext;
  entries_[static_cast<size_t>(EntryForm::ThreadSlot)][index] = threadSlot;
  entries_[static_cast<size_t>(EntryForm::FixedContext)][index] = fixedContext;
}

}  // namespace vek::context

/// Exported for tools that need a function of the driver which does nothing.
extern "C" [[gnu::visibility("default")]] int vekPS() { return 0; }
