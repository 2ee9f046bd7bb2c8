#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "hw/entries/program_entries.h"

namespace vek::device {

enum class HwStage : uint32_t { Fragment, Vertex, Fetch, SoftwareVertex, Aux };
inline constexpr size_t kHwStageCount = 5;

/// Which programs lie where in one stage's on-chip program memory. It fills from the start, and starts again when a
/// program does not fit. Programs are known by the serial number of their load, so a reloaded one is not found.
class ProgramWindow {
 public:
  ProgramWindow() = default;
  explicit ProgramWindow(hw::ProgramExtent capacity) : capacity_(capacity) {}

  std::optional<hw::ProgramExtent> find(uint64_t serial) const;
  /// Returns where the program is to be uploaded.
  hw::ProgramExtent assign(uint64_t serial, hw::ProgramExtent size);
  void clear() { count_ = 0; }

 private:
  static constexpr size_t kSlotCount = 31;

  hw::ProgramExtent capacity_;
  std::array<uint64_t, kSlotCount> serials_{};
  std::array<hw::ProgramExtent, kSlotCount + 1> starts_{};
  size_t count_ = 0;
};

}  // namespace vek::device
