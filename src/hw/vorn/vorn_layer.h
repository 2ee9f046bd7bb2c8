#pragma once

#include "hw/state_layer.h"

namespace vek::vorn {

/// The registers that the device reads for the family before it installs the layer.
std::span<const hw::RegisterReadbackEntry> RegisterReadbackTable(ChipFamily family);

void InstallVornHwLayer(ChipFamily family, const hw::DeviceAdapterRecord& adapter, const hw::OverrideBlock& overrides,
                        hw::HwStateLayer& layer, hw::HwLayerCaps& caps);

/// What the family can do with a format (`format_caps`).
uint32_t FormatCapabilities(ChipFamily family, SurfaceFormat format);

}  // namespace vek::vorn
