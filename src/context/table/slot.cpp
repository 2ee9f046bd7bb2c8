/*
 * Gives a slot's GL command name from a static table.
 */
#include "context/table/slot.h"

namespace vek::context {

const char* SlotName(Slot slot) {
  static constexpr const char* kNames[] = {
#define CMD(slot, name, ...) "gl" #name,
#include "context/table/commands.def"
#undef CMD
  };
  // Catches a missing row but not a swapped one: commands.def must stand in slot order.
  static_assert(std::size(kNames) == kSlotCount);
  return kNames[SlotIndex(slot)];
}

}  // namespace vek::context
