/*
 * Records which function each slot should get and copies those choices over a full set of entries.
 * `merge` lists a slot in `slots_` the first time it is assigned, and the length of that list
 * tells `applyTo` whether the whole array can be copied.
 */
#include "context/dispatch/dispatch_table.h"

#include <algorithm>

#include "base/assert.h"
#include "context/table/command.h"

namespace vek::context {

bool IsImmediateSlot(Slot slot) {
  static constexpr std::pair<Slot, Slot> kRuns[] = {
      {Slot::Begin, Slot::Begin},
      {Slot::End, Slot::End},
      {Slot::Vertex2d, Slot::Vertex4sv},
      {Slot::Color3d, Slot::Color3fv},
      {Slot::Color4d, Slot::Color4fv},
      {Slot::Color4ub, Slot::Color4ubv},
      {Slot::Normal3d, Slot::Normal3fv},
      {Slot::TexCoord2d, Slot::TexCoord2fv},
      {Slot::ArrayElement, Slot::ArrayElement},
  };
  return std::ranges::any_of(kRuns, [slot](auto run) { return run.first <= slot && slot <= run.second; });
}

void DispatchTable::merge(std::span<const DispatchPair> pairs) {
  for (const DispatchPair& pair : pairs) {
    VEK_ASSERT(pair.function);
    EntryFunction& function = functions_[SlotIndex(pair.slot)];
    // Null means unassigned, so a repeated slot only has its function replaced and cannot inflate
    // the count behind `full`.
    if (!function) {
      slots_.push_back(pair.slot);
      immediateOnly_ = immediateOnly_ && IsImmediateSlot(pair.slot);
    }
    function = pair.function;
  }
}

void DispatchTable::applyTo(Entries& entries) const {
  if (full()) {
    entries = functions_;
    return;
  }
  for (const Slot slot : slots_) entries[SlotIndex(slot)] = functions_[SlotIndex(slot)];
}

}  // namespace vek::context
