#pragma once

#include <cstdint>
#include <string_view>

#include "hw/chip/chip_family.h"

/// The performance counters of a Yolt GPU.
namespace vek::yolt {

/// How a counter's number goes into its select register.
enum class CounterSelect {
  Plain,
  Doubled,  ///< Twice the number, plus one.
  Shader,   ///< With the stage's code; the stages share their slots.
  Color,    ///< Plain, but the results have to be cleared first.
  Direct,   ///< The register lies outside the config space.
  LowNibble,
  HighNibble,  ///< Shares its register with the `LowNibble` block.
};

/// A run of registers, one for each slot of a block.
struct SlotRegisters {
  uint32_t first = 0;
  uint32_t step = 0;

  uint32_t at(uint32_t slot) const { return first == 0 ? 0 : first + slot * step; }
};

struct CounterBlock {
  std::string_view name;
  uint32_t earlyCounters;
  uint32_t lateCounters;
  uint32_t slots;  ///< That have registers.
  uint32_t selectBits;
  SlotRegisters select;
  SlotRegisters low;
  SlotRegisters high;  ///< None for a counter of 32 bits.
  CounterSelect kind = CounterSelect::Plain;
  uint32_t stageCode = 0;
};

inline constexpr uint32_t kFirstShaderBlock = 5;
inline constexpr uint32_t kCounterBlockCount = 46;

CounterBlock CounterBlockAt(ChipFamily family, uint32_t index);

}  // namespace vek::yolt
