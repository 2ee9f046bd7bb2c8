#pragma once

#include <span>
#include <vector>

#include "context/table/slot.h"

namespace vek::context {

struct DispatchPair;

/// The per-vertex commands that fast paths swap most often. A change of these alone is published entry by entry.
bool IsImmediateSlot(Slot slot);

/// A patchable set of slot assignments: full when it assigns every slot, else partial.
class DispatchTable {
 public:
  /// Assigns the pairs' slots, in place of whatever they held.
  void merge(std::span<const DispatchPair> pairs);
  /// Writes the assigned slots and leaves the others.
  void applyTo(Entries& entries) const;

  bool full() const { return slots_.size() == kSlotCount; }
  bool immediateOnly() const { return immediateOnly_; }
  std::span<const Slot> slots() const { return slots_; }
  bool assigns(Slot slot) const { return functions_[SlotIndex(slot)] != nullptr; }
  /// Null where the table leaves the slot.
  const Entries& entries() const { return functions_; }

 private:
  std::vector<Slot> slots_;
  Entries functions_{};
  bool immediateOnly_ = true;
};

}  // namespace vek::context
