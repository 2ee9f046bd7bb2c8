/*
 * Checks that each command slot has an installed entry, and that its ThreadSlot entry differs from
 * those of the two other forms.
 */
#include "context/dispatch/entry.h"
#include "gl/api/entry_templates.h"

namespace vek {
namespace {

TEST(ImmediateTemplates, EveryCommandHasAnEntryOfItsOwnInEachForm) {
  const context::EntryTemplates& templates = gl::ImmediateTemplates();
  std::string missing;
  for (size_t index = 0; index < context::kSlotCount; ++index) {
    const context::Slot slot = static_cast<context::Slot>(index);
    if (!templates.isInstalled(slot)) {
      // Collected instead of failing at once, so that one run names all the gaps; the comparisons
      // below are skipped for such a slot.
      missing += std::string(" ") + context::SlotName(slot);
      continue;
    }
    const context::EntryFunction threadSlot = templates.of(context::EntryForm::ThreadSlot)[index];
    EXPECT_NE(threadSlot, templates.of(context::EntryForm::WindowContext)[index]) << context::SlotName(slot);
    EXPECT_NE(threadSlot, templates.of(context::EntryForm::FixedContext)[index]) << context::SlotName(slot);
  }
  EXPECT_EQ(missing, "") << "these commands have no entry";
}

}  // namespace
}  // namespace vek
