#include "hw/yolt/yolt_layer.h"

namespace vek::yolt {

std::span<const RegisterReadbackEntry> RegisterReadbackTable() { return {}; }  // PENDING(hw/yolt): the table

void InstallYoltHwLayer(ChipFamily, const DeviceAdapterRecord&, bool, const OverrideBlock&, HwStateLayer&,
                        HwLayerCaps&) {}  // PENDING(hw/yolt): the entries

}  // namespace vek::yolt
