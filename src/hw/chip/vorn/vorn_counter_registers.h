#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "hw/chip/chip_family.h"

/// The performance counters of a Vorn GPU: eleven blocks whose selections share seven groups of counter registers,
/// and the select fields through which each block names the counter that a slot of its group counts.
namespace vek::vorn {

/// Blocks 0-10: RBBM, VAP, GA, SU, SC, RS, TX, US, ZB, FG, RB3D.
inline constexpr uint32_t kCountedBlocks = 11;
inline constexpr uint32_t kMaxCounterSlots = 4;

enum class CounterGroup : uint8_t { RegisterBus, Vertex, Assembly, Setup, Shared, Depth, Color, Count };
inline constexpr size_t kCounterGroups = static_cast<size_t>(CounterGroup::Count);

struct CounterGroupRegisters {
  std::array<uint32_t, kMaxCounterSlots> counters;
  uint32_t slots;
};

const CounterGroupRegisters& CounterRegistersOf(CounterGroup group);
CounterGroup CounterGroupOfBlock(uint32_t block);

/// Where a slot's counter number lies in its block's select register: `width` bits from first + step x slot. Fields
/// a byte apart carry two enable bits above the number.
struct CounterSelectField {
  uint32_t first, step, width;
  bool hasEnableBits() const { return step == 8; }
};
CounterSelectField CounterSelectFieldOf(ChipFamily family, uint32_t block);
/// The select register of a block, or of each slot of the vertex group's block.
uint32_t CounterSelectRegister(ChipFamily family, uint32_t block, uint32_t slot);

/// The group and slot of a counter register, for a register that is one.
struct CounterSlot {
  CounterGroup group;
  uint32_t slot;
};
std::optional<CounterSlot> CounterSlotOf(uint32_t address);

}  // namespace vek::vorn
