/*
 * Lays programs end to end in a stage's memory, and empties the window once its slots or either
 * capacity run out.
 */
#include "device/program/program_window.h"

namespace vek::device {

using hw::ProgramExtent;

std::optional<ProgramExtent> ProgramWindow::find(uint64_t serial) const {
  for (size_t slot = 0; slot < count_; ++slot)
    if (serials_[slot] == serial) return starts_[slot];
  return std::nullopt;
}

ProgramExtent ProgramWindow::assign(uint64_t serial, ProgramExtent size) {
  if (count_ == kSlotCount || starts_[count_].first + size.first > capacity_.first ||
      starts_[count_].second + size.second > capacity_.second)
    clear();
  // `starts_[0]` stays {0, 0}; sizes {10, 4} then {6, 2} make `starts_[2]` {16, 6}.
  const ProgramExtent start = starts_[count_];
  serials_[count_] = serial;
  starts_[++count_] = {start.first + size.first, start.second + size.second};
  return start;
}

}  // namespace vek::device
