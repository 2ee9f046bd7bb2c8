#include "hw/state_layer.h"

#include <atomic>

#include "hw/chip/yolt_formats.h"
#include "hw/overrides/override_shims.h"
#include "hw/vorn/vorn_layer.h"
#include "hw/yolt/yolt_layer.h"

namespace vek {

std::span<const RegisterReadbackEntry> GetRegisterReadbackTable(ChipFamily family) {
  if (IsYoltFamily(family)) return yolt::RegisterReadbackTable();
  if (IsVornFamily(family)) return vorn::RegisterReadbackTable(family);
  return {};
}

uint32_t CreateHwStateLayer(ChipFamily family, const DeviceAdapterRecord& adapter, bool linkedMode, HwStateLayer& layer,
                            HwLayerCaps& caps, const OverrideBlock& overrides) {
  static std::atomic<uint32_t> nextSerial = 1;
  const uint32_t serial = nextSerial++;

  layer = {};
  caps = {};
  if (IsYoltFamily(family)) yolt::InstallYoltHwLayer(family, adapter, linkedMode, overrides, layer, caps);
  if (IsVornFamily(family)) vorn::InstallVornHwLayer(family, adapter, overrides, layer, caps);
  if (!layer.device) return 0;

  layer.device->savedEntries = layer;
  UpdateHwLayerOverrides(layer, caps, overrides);
  return serial;
}

void UpdateHwLayerOverrides(HwStateLayer& layer, HwLayerCaps& caps, const OverrideBlock& overrides) {
  layer.device->overrides = overrides;
  static_cast<HwLayerEntries&>(layer) = layer.device->savedEntries;
  InstallOverrideShims(*layer.device, layer, caps);
}

uint32_t GetHwFormatCode(ChipFamily family, SurfaceFormat format) {
  if (IsYoltFamily(family)) return yolt::FormatRecordFor(family, format).code;
  if (IsVornFamily(family)) return vorn::FormatCapabilities(family, format);
  return 0;
}

}  // namespace vek
