/*
 * Finds extension functions by name in one published set of entries: first among the slots past
 * the runtime's own, then among the aliases, which give a slot another name.
 */
#include "context/dispatch/extension_entries.h"

#include <atomic>

namespace vek::context {
namespace {

struct Alias {
  std::string_view name;
  Slot slot;
};

constexpr Alias kAliases[] = {
#define ALIAS(name, command) {"gl" #name, Slot::command},
#include "context/table/aliases.def"
#undef ALIAS
};

constinit std::atomic<const Entries*> gPublished = nullptr;

}  // namespace

void PublishExtensionEntries(const Entries& entries) { gPublished = &entries; }

EntryFunction FindExtensionProc(std::string_view name) {
  // Loaded once, so a publish during the search cannot mix two sets.
  const Entries* entries = gPublished;
  if (!entries) return nullptr;
  for (size_t index = kRuntimeSlotCount; index < kSlotCount; ++index) {
    if (name == SlotName(static_cast<Slot>(index))) return (*entries)[index];
  }
  for (const Alias& alias : kAliases) {
    if (name == alias.name) return (*entries)[SlotIndex(alias.slot)];
  }
  return nullptr;
}

}  // namespace vek::context
