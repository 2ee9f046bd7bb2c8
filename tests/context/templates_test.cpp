#include "context/dispatch/entry.h"
#include "gl/api/entry_templates.h"

namespace vek {
namespace {

TEST(ImmediateTemplates, EveryCommandHasAnEntryOfItsOwnInEachForm) {
  const EntryTemplates& templates = ImmediateTemplates();
  std::string missing;
  for (size_t index = 0; index < kSlotCount; ++index) {
    const Slot slot = static_cast<Slot>(index);
    if (!templates.isInstalled(slot)) {
      missing += std::string(" ") + SlotName(slot);
      continue;
    }
    const EntryFunction threadSlot = templates.of(EntryForm::ThreadSlot)[index];
    EXPECT_NE(threadSlot, templates.of(EntryForm::WindowContext)[index]) << SlotName(slot);
    EXPECT_NE(threadSlot, templates.of(EntryForm::FixedContext)[index]) << SlotName(slot);
  }
  EXPECT_EQ(missing, "") << "these commands have no entry";
}

}  // namespace
}  // namespace vek
