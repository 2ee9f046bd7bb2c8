/*
 * Picks the generation's installer by chip family and keeps override settings apart from the
 * entries it installed. Each application of settings builds a snapshot from the saved entries,
 * adds shims and publishes it through the device. Copies of the layer compare serials and take the
 * newest snapshot when asked.
 */
#include "hw/state_layer.h"

#include <atomic>

#include "hw/chip/yolt_formats.h"
#include "hw/overrides/override_shims.h"
#include "hw/vorn/vorn_layer.h"
#include "hw/yolt/yolt_layer.h"

namespace vek::hw {

std::span<const RegisterReadbackEntry> GetRegisterReadbackTable(ChipFamily family) {
  if (IsYoltFamily(family)) return yolt::RegisterReadbackTable();
  if (IsVornFamily(family)) return vorn::RegisterReadbackTable(family);
  return {};
}

uint32_t CreateHwStateLayer(ChipFamily family, const DeviceAdapterRecord& adapter, bool linkedMode, HwStateLayer& layer,
                            HwLayerCaps& caps, const OverrideBlock& overrides) {
  static std::atomic<uint32_t> nextSerial = 1;
  // Counting starts at 1, which leaves 0 to report an unknown family.
  const uint32_t serial = nextSerial++;

  layer = {};
  caps = {};
  if (IsYoltFamily(family)) yolt::InstallYoltHwLayer(family, adapter, linkedMode, overrides, layer, caps);
  if (IsVornFamily(family)) vorn::InstallVornHwLayer(family, adapter, overrides, layer, caps);
  if (!layer.device) return 0;

  // Must come before the first shims go in: every update starts from these entries, so shims never
  // stack.
  layer.device->savedEntries = layer;
  UpdateHwLayerOverrides(layer, caps, overrides);
  return serial;
}

void UpdateHwLayerOverrides(HwStateLayer& layer, HwLayerCaps& caps, const OverrideBlock& overrides) {
  auto snapshot = std::make_shared<HwOverrideSnapshot>();
  snapshot->block = overrides;
  snapshot->entries = layer.device->savedEntries;
  InstallOverrideShims(overrides, snapshot->entries, caps);
  static_cast<HwLayerEntries&>(layer) = snapshot->entries;
  layer.overrides = snapshot;
  // The serial is stamped on the object `layer.overrides` already shares, so this layer sees no
  // update pending.
  layer.device->publishOverrides(std::move(snapshot));
}

void HwLayerDevice::publishOverrides(std::shared_ptr<HwOverrideSnapshot> snapshot) {
  const std::lock_guard guard(snapshotLock_);
  snapshot->serial = snapshotSerial_.load(std::memory_order_relaxed) + 1;
  snapshot_ = std::move(snapshot);
  // Stored after the pointer, so a reader that sees the new serial finds this snapshot or a later
  // one.
  snapshotSerial_.store(snapshot_->serial, std::memory_order_release);
}

bool HwStateLayer::takeOverrideUpdates() {
  if (device->overrideSerial() == overrides->serial) return false;
  overrides = device->overrideSnapshot();
  static_cast<HwLayerEntries&>(*this) = overrides->entries;
  return true;
}

uint32_t GetHwFormatCode(ChipFamily family, SurfaceFormat format) {
  if (IsYoltFamily(family)) return yolt::FormatRecordFor(family, format).code;
  if (IsVornFamily(family)) return vorn::FormatCapabilities(family, format);
  return 0;
}

}  // namespace vek::hw
