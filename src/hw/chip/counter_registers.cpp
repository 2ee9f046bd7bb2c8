#include "hw/chip/counter_registers.h"

namespace vek::yolt {
namespace {

using enum CounterSelect;

constexpr uint32_t kTextureCacheBlock = 21;

constexpr CounterBlock ShaderBlock(std::string_view name, uint32_t stageCode) {
  return {name, 235, 247, 8, 8, {0x2330, 1}, {0x2320, 2}, {0x2321, 2}, Shader, stageCode};
}
/// The three registers of a slot are select, high, low.
constexpr CounterBlock HighFirst(std::string_view name, uint32_t early, uint32_t late, uint32_t slots, uint32_t first,
                                 uint32_t step = 3) {
  return {name, early, late, slots, 8, {first, step}, {first + 2, step}, {first + 1, step}};
}
constexpr CounterBlock LowFirst(std::string_view name, uint32_t early, uint32_t late, uint32_t first) {
  return {name, early, late, 4, 8, {first, 3}, {first + 1, 3}, {first + 2, 3}};
}
constexpr CounterBlock MemoryBlock(std::string_view name, uint32_t select, uint32_t result) {
  return {name, 256, 16, 1, 8, {select}, {result}, {}, Direct};
}

constexpr CounterBlock kBlocks[kCounterBlockCount] = {
    {"CP", 58, 62, 1, 6, {0x21FC}, {0x21FD}, {0x21FE}},
    {"GRBM", 35, 47, 2, 6, {0x201C, 1}, {0x201E, 2}, {0x201F, 2}},
    {"PA", 110, 112, 4, 8, {0x2288, 1}, {0x228C, 2}, {0x228D, 2}},
    {"SC", 235, 242, 4, 8, {0x22AC, 1}, {0x22B0, 2}, {0x22B1, 2}},
    {"VGT", 64, 95, 4, 8, {0x2248, 1}, {0x224C, 2}, {0x224D, 2}},
    ShaderBlock("SQ", 0),
    ShaderBlock("SQPS", 1),
    ShaderBlock("SQVS", 2),
    ShaderBlock("SQGS", 4),
    ShaderBlock("SQES", 8),
    {"SPI", 83, 103, 4, 8, {0x2443, 1}, {0x2448, 2}, {0x2447, 2}},
    {"SX", 76, 86, 4, 8, {0x241C, 1}, {0x2421, 2}, {0x2420, 2}},
    {"SMX", 109, 53, 4, 7, {0x28C0, 1}, {0x28C5, 2}, {0x28C4, 2}, Doubled},
    HighFirst("TD0", 18, 25, 1, 0x2535),
    HighFirst("TD1", 18, 25, 1, 0x2538),
    HighFirst("TD2", 18, 25, 1, 0x253B),
    HighFirst("TD3", 18, 25, 1, 0x253E),
    HighFirst("TA0", 64, 68, 2, 0x2554, 12),
    HighFirst("TA1", 64, 68, 2, 0x2557, 12),
    HighFirst("TA2", 64, 68, 2, 0x255A, 12),
    HighFirst("TA3", 64, 68, 2, 0x255D, 12),
    HighFirst("TCP0", 92, 126, 4, 0x2586),
    LowFirst("TCC0", 0, 147, 0x25A8),
    HighFirst("VC", 80, 61, 4, 0x25C8),
    LowFirst("DB0", 143, 201, 0x2600),
    LowFirst("DB1", 143, 201, 0x2610),
    LowFirst("DB2", 143, 201, 0x2620),
    LowFirst("DB3", 143, 201, 0x2630),
    {"CB0", 0, 113, 4, 7, {0x2688, 1}, {0x268C, 2}, {0x268D, 2}, Color},
    MemoryBlock("MC0", 0x873, 0x877),
    MemoryBlock("MC1", 0x874, 0x878),
    MemoryBlock("MC2", 0x875, 0x879),
    MemoryBlock("MC3", 0x876, 0x87A),
    MemoryBlock("MC4", 0x89D, 0x8A7),
    MemoryBlock("MC5", 0x89E, 0x8A8),
    MemoryBlock("MC6", 0x89F, 0x8A9),
    MemoryBlock("MC7", 0x8A0, 0x8AA),
    MemoryBlock("MC8", 0x8A1, 0x8AB),
    MemoryBlock("MC9", 0x8A2, 0x8AC),
    MemoryBlock("MC10", 0x8A3, 0x8AD),
    MemoryBlock("MC11", 0x8A4, 0x8AE),
    MemoryBlock("MC12", 0x8A5, 0x8AF),
    MemoryBlock("MC13", 0x8A6, 0x8B0),
    {"MC14", 256, 16, 1, 4, {0xA18}, {0xA19}, {0xA1A}, LowNibble},
    {"MC15", 256, 16, 1, 4, {0xA18}, {0xA1B}, {0xA1C}, HighNibble},
    {"STATS", 0, 0, 0, 0, {}, {}, {}},
};

}  // namespace

CounterBlock CounterBlockAt(ChipFamily family, uint32_t index) {
  CounterBlock block = kBlocks[index];
  if (block.kind == Shader && family != 13 && !IsLateYoltFamily(family)) block.slots = 4;
  if (index == kTextureCacheBlock && IsLateYoltFamily(family))
    block = HighFirst(block.name, block.earlyCounters, block.lateCounters, block.slots, 0x2589);
  return block;
}

}  // namespace vek::yolt
