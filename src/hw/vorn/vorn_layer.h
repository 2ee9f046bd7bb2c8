#pragma once

#include "hw/state_layer.h"

namespace vek::vorn {

/// The registers that the device reads for the family before it installs the layer.
std::span<const RegisterReadbackEntry> RegisterReadbackTable(ChipFamily family);

void InstallVornHwLayer(ChipFamily family, const DeviceAdapterRecord& adapter, const OverrideBlock& overrides,
                        HwStateLayer& layer, HwLayerCaps& caps);

/// What the family can do with a format (`format_caps`).
uint32_t FormatCapabilities(ChipFamily family, SurfaceFormat format);

}  // namespace vek::vorn
