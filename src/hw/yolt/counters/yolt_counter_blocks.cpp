/*
 * Lists the counter blocks that a device offers: a record for each selectable block, then one
 * whose counters hold fixed facts about the chip, its family and its unit counts.
 */
#include "hw/yolt/counters/yolt_counter_blocks.h"

#include "hw/chip/counter_registers.h"

namespace vek::yolt {
namespace {

constexpr uint32_t kConstantsBlockId = 127;
constexpr uint32_t kFirstMemoryBlock = 29;
constexpr uint32_t kMemoryBlockSlots = 8;  ///< As advertised; each has registers for one counter.

static_assert(kCounterBlockCount == hw::kSelectableCounterBlocks);

}  // namespace

std::vector<hw::CounterBlockRecord> BuildYoltCounterBlocks(const Device& device) {
  std::vector<hw::CounterBlockRecord> records;
  for (uint32_t i = 0; i < hw::kSelectableCounterBlocks; ++i) {
    const CounterBlock block = CounterBlockAt(device.family, i);
    // A memory block without slots on this family keeps 0 and is not raised to 8.
    const uint32_t slots = i >= kFirstMemoryBlock && block.slots != 0 ? kMemoryBlockSlots : block.slots;
    // Block identifiers start at 1, one above the index.
    records.push_back(
        hw::MakeCounterBlock(i + 1, block.name, slots, device.traits.late ? block.lateCounters : block.earlyCounters));
  }

  const UnitCounts& units = device.units;
  // The position in this list is the counter's number within the block, so reordering it changes
  // what a counter reports.
  const uint32_t constants[] = {device.family, units.shaderUnits, units.shaderPipes, units.renderBackEnds,
                                units.interpolators};
  records.push_back(hw::MakeCounterBlock(kConstantsBlockId, "GPIN", std::size(constants), std::size(constants)));
  for (size_t i = 0; i < std::size(constants); ++i) records.back().counters[i].value = constants[i];
  return records;
}

}  // namespace vek::yolt
