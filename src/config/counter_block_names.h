#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "hw/chip/chip_family.h"

namespace vek::config {

/// A block of GPU counters as the configuration names it: "SQ_1" selects what the block's second counter counts.
/// A block's position in its list is its row of `CounterSelect`; `digits` is the width of its counter numbers in
/// printed names ("RBBM_07").
struct CounterBlockName {
  std::string_view name;
  uint32_t digits;
};

inline constexpr CounterBlockName kVornCounterBlocks[] = {
    {"RBBM", 2}, {"VAP", 2}, {"GA", 2}, {"SU", 2}, {"SC", 2},   {"RS", 1},
    {"TX", 2},   {"US", 2},  {"ZB", 2}, {"FG", 2}, {"RB3D", 2},
};

inline constexpr CounterBlockName kYoltCounterBlocks[] = {
    {"CP", 2},   {"GRBM", 2}, {"PA", 3},   {"SC", 3},   {"VGT", 2},  {"SQ", 3},    {"SQPS", 3}, {"SQVS", 3},
    {"SQGS", 3}, {"SQES", 3}, {"SPI", 2},  {"SX", 2},   {"SMX", 3},  {"TD0", 2},   {"TD1", 2},  {"TD2", 2},
    {"TD3", 2},  {"TA0", 2},  {"TA1", 2},  {"TA2", 2},  {"TA3", 2},  {"TCP0", 3},  {"TCC0", 3}, {"VC", 2},
    {"DB0", 3},  {"DB1", 3},  {"DB2", 3},  {"DB3", 3},  {"CB0", 3},  {"MC0", 2},   {"MC1", 2},  {"MC2", 2},
    {"MC3", 2},  {"MC4", 2},  {"MC5", 2},  {"MC6", 2},  {"MC7", 2},  {"MC8", 2},   {"MC9", 2},  {"MC10", 2},
    {"MC11", 2}, {"MC12", 2}, {"MC13", 2}, {"MC14", 2}, {"MC15", 2}, {"STATS", 2},
};

/// The counter generation of a chip family: the older one counts with Vorn's blocks, every other with Yolt's.
constexpr bool CountsWithNewerBlocks(ChipFamily family) { return !IsVornFamily(family); }

constexpr std::span<const CounterBlockName> CounterBlocksOf(ChipFamily family) {
  if (!CountsWithNewerBlocks(family)) return kVornCounterBlocks;
  return kYoltCounterBlocks;
}

}  // namespace vek::config
