#pragma once

#include "hw/state_layer.h"

namespace vek::yolt {

std::span<const hw::RegisterReadbackEntry> RegisterReadbackTable();

/// `linkedMode` is set for an adapter whose GPUs work as one.
void InstallYoltHwLayer(ChipFamily family, const hw::DeviceAdapterRecord& adapter, bool linkedMode,
                        const hw::OverrideBlock& overrides, hw::HwStateLayer& layer, hw::HwLayerCaps& caps);

}  // namespace vek::yolt
