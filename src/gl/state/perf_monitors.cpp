/*
 * Lets an application choose hardware counters by group, count them between begin and end, and
 * read them back. `selection_` mirrors slot by slot what `hardware_` was told to count, and
 * `samples` relies on it to give each bare result its group and counter. A change of selection
 * discards the finished state, so the monitor must begin and end again before results are
 * available.
 */
#include "gl/state/perf_monitors.h"

#include <algorithm>

#include "device/hw_context.h"

namespace vek::gl {

using device::HwContext;
using hw::CounterBlockRecord;

namespace {

/// The last group has no hardware behind it: its counters are constants that describe the chip.
bool IsHardwareGroup(GLuint group) { return group <= hw::kSelectableCounterBlocks; }

}  // namespace

const CounterBlockRecord* FindCounterGroup(const HwContext& hw, GLuint group) {
  const std::vector<CounterBlockRecord>& blocks = hw.caps().counterBlocks;
  const auto block = std::ranges::find(blocks, group, &CounterBlockRecord::blockId);
  // A block without slots is reported as missing. The pointer leads into the capabilities' own
  // vector, so it is valid only as long as that is unchanged.
  return block != blocks.end() && block->slotCount > 0 ? &*block : nullptr;
}

void PerfMonitor::select(const CounterBlockRecord& group, GLuint counter, bool enabled) {
  Slots& slots = selection_.try_emplace(group.blockId, group.slotCount).first->second;
  // Enabling looks for the first empty slot, disabling for the slot that holds the counter. From
  // {7, empty}, enabling 9 gives {7, 9}, and disabling 7 then leaves {empty, 9}. Disabling a
  // counter that is not selected does nothing.
  const auto slot = std::ranges::find(slots, enabled ? std::nullopt : std::optional(counter));
  overflowed_ |= enabled && slot == slots.end();
  if (slot == slots.end()) return;
  *slot = enabled ? std::optional(counter) : std::nullopt;
  // Block ids count from 1, the hardware monitor's blocks from 0.
  hardware_->selectCounter(group.blockId - 1, static_cast<uint32_t>(slot - slots.begin()),
                           slot->value_or(hw::kNoCounter));
  // The values at hand are those of other counters.
  ended_ = false;
}

size_t PerfMonitor::selectedCount() const {
  size_t count = 0;
  for (const auto& [group, slots] : selection_)
    count += slots.size() - std::ranges::count(slots, std::optional<GLuint>());
  return count;
}

context::GlResult PerfMonitor::begin(HwContext& hw) {
  // The failure is reported once: the flag is cleared here, so the next begin runs with the
  // counters that found room.
  if (std::exchange(overflowed_, false)) return context::GlResult::InvalidOperation;
  ended_ = false;
  return device::BeginHwQuery(hw, *hardware_) ? context::GlResult::Ok : context::GlResult::OutOfMemory;
}

void PerfMonitor::end(HwContext& hw) {
  device::EndHwQuery(hw, *hardware_);
  ended_ = true;
}

bool PerfMonitor::isAvailable(HwContext& hw) {
  if (!ended_ || selectedCount() == 0) return false;
  // This needs `kNoCounter` to be greater than any real counter, so that a single chosen one
  // lowers the minimum. With none there is nothing to wait for.
  const bool counts = std::ranges::min(hardware_->selection()) != hw::kNoCounter;
  if (!counts || hardware_->isAvailable(hw)) return true;
  // An application that polls must get its answer in the end.
  hw.flush();
  return false;
}

std::vector<PerfMonitor::Sample> PerfMonitor::samples(HwContext& hw) {
  const std::vector<uint64_t> values = hardware_->results(hw);
  size_t next = 0;
  std::vector<Sample> all;
  for (const auto& [group, slots] : selection_) {
    for (const std::optional<GLuint>& counter : slots) {
      if (!counter) continue;
      GLuint value = FindCounterGroup(hw, group)->counters[*counter].value;
      // Results come without names and are matched by order: ascending group, then slot. Constants
      // use up no result, and a missing one reads as 0.
      if (IsHardwareGroup(group)) value = next < values.size() ? static_cast<GLuint>(values[next++]) : 0;
      all.push_back({group, *counter, value});
    }
  }
  return all;
}

}  // namespace vek::gl
