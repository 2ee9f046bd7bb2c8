#pragma once

#include "hw/state_layer.h"

namespace vek::yolt {

std::span<const RegisterReadbackEntry> RegisterReadbackTable();

/// `linkedMode` is set for an adapter whose GPUs work as one.
void InstallYoltHwLayer(ChipFamily family, const DeviceAdapterRecord& adapter, bool linkedMode,
                        const OverrideBlock& overrides, HwStateLayer& layer, HwLayerCaps& caps);

}  // namespace vek::yolt
