/*
 * Connects blocks, groups and slots of the performance counters with register addresses and bit
 * fields. One constant table lists the counter addresses of each group, another gives the group of
 * each block, and blocks that share a group compete for the same slots. Selecting a counter takes
 * both the select register and the field within it, asked for with the same family and block. The
 * way back from an address uses a lookup built from the group table, so the two directions agree.
 */
#include "hw/chip/vorn/vorn_counter_registers.h"

#include "hw/chip/vorn/vorn_registers.h"

namespace vek::vorn {
namespace {

using namespace reg;

// Rows follow the order of CounterGroup, whose value is the index. Entries from `slots` on are
// zero and name no counter.
constexpr CounterGroupRegisters kGroups[] = {
    {{kRegisterBusCounter0, kRegisterBusCounter1}, 2},
    {{kVertexCounter0, kVertexCounter1, kVertexCounter2}, 3},
    {{kAssemblyCounter, kAssemblyCounter + 4, kAssemblyCounter + 8, kAssemblyCounter + 12}, 4},
    {{kSetupCounter, kSetupCounter + 4, kSetupCounter + 8, kSetupCounter + 12}, 4},
    {{kSharedCounter, kSharedCounter + 4, kSharedCounter + 8, kSharedCounter + 12}, 4},
    {{kDepthCounter, kDepthCounter + 4, kDepthCounter + 8, kDepthCounter + 12}, 4},
    {{kColorCounter, kColorCounter + 4, kColorCounter + 8, kColorCounter + 12}, 4},
};

constexpr CounterGroup kGroupOfBlock[kCountedBlocks] = {
    CounterGroup::RegisterBus, CounterGroup::Vertex, CounterGroup::Assembly, CounterGroup::Setup,
    CounterGroup::Shared,      CounterGroup::Shared, CounterGroup::Shared,   CounterGroup::Shared,
    CounterGroup::Depth,       CounterGroup::Color,  CounterGroup::Color};

}  // namespace

const CounterGroupRegisters& CounterRegistersOf(CounterGroup group) { return kGroups[static_cast<size_t>(group)]; }

// The index is unchecked: `block` must be below kCountedBlocks.
CounterGroup CounterGroupOfBlock(uint32_t block) { return kGroupOfBlock[block]; }

CounterSelectField CounterSelectFieldOf(ChipFamily family, uint32_t block) {
  switch (block) {
    case 1: return {0, 0, family >= 4 ? 6u : 4u};  // a register for each slot
    // Slot 2 starts at bit 8 + 6 x 2 = 20, and slot 3 fills bits 26-31.
    case 4: return {8, 6, 6};
    case 5: return {0, 4, 4};
    default: return {0, 8, 6};
  }
}

uint32_t CounterSelectRegister(ChipFamily family, uint32_t block, uint32_t slot) {
  switch (block) {
    case 0: return kRegisterBusSelect;
    // The index is unchecked, so `slot` must be 0-2 here.
    case 1: return std::array{kVertexCounterSelect0, kVertexCounterSelect1, kVertexCounterSelect2}[slot];
    case 2: return kAssemblyCounterSelect;
    case 3: return kSetupCounterSelect;
    case 4: return kScanConverterCounterSelect;
    case 5: return kRasterCounterSelect;
    case 6: return kTextureCounterSelect;
    case 7: return IsWideVornFamily(family) ? kWidePixelCounterSelect : kPixelCounterSelect;
    case 8: return kDepthCounterSelect;
    case 9: return kColorCounterSelect;
    default: return kColorCounterSelect2;
  }
}

std::optional<CounterSlot> CounterSlotOf(uint32_t address) {
  // Asked of every register that a stream writes: one byte for each register, 0 for those that count nothing.
  static const auto kSlots = [] {
    std::array<uint8_t, kRegisterDwords> slots{};
    for (size_t group = 0; group < kCounterGroups; ++group)
      for (uint32_t slot = 0; slot < kGroups[group].slots; ++slot)
        slots[DwordIndex(kGroups[group].counters[slot])] = static_cast<uint8_t>(1 + group * kMaxCounterSlots + slot);
    return slots;
  }();
  const uint32_t index = DwordIndex(address);
  if (index >= kSlots.size() || kSlots[index] == 0) return std::nullopt;
  const uint32_t entry = kSlots[index] - 1u;
  return CounterSlot{static_cast<CounterGroup>(entry / kMaxCounterSlots), entry % kMaxCounterSlots};
}

}  // namespace vek::vorn
