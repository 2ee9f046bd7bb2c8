#pragma once

#include <vector>

#include "hw/yolt/core/yolt_device.h"

namespace vek::yolt {

/// The blocks that can be selected, then one of constants that describe the chip.
std::vector<hw::CounterBlockRecord> BuildYoltCounterBlocks(const Device& device);

}  // namespace vek::yolt
