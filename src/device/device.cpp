/*
 * Opens adapters and turns them into devices that contexts can use. The options and settings are
 * first boiled down to an interface request, and opening the interface fills in the adapter info.
 * The startup registers are then read into the chip record, and the hardware layer is built from
 * that record, so these steps cannot change places. The first and the linked devices share this
 * path, and a failure on it yields null instead of a half-built device.
 */
#include "device/device.h"

#include "device/memory/shared_heap.h"
#include "device/program/program_code_area.h"
#include "device/submit/sync_area.h"

namespace vek::device {

using config::DeviceOptionRecord;
using config::DeviceSettingsRecord;

namespace {

InterfaceOptions InterfaceOptionsOf(const HwDevice& device) {
  const DeviceOptionRecord& options = device.options;
  InterfaceOptions result{.alternativeInterface = options.alternativeInterface,
                          .twoGpus = options.twoGpus,
                          .vcamMode = options.vcamMode,
                          .pm4Capture = device.settings.pm4Capture,
                          .forcePlacement = device.settings.forcePlacement};
  // Type 1 forces shared window buffers off and type 2 forces them on; with another type the
  // member keeps its default.
  if (options.asicType == 1 || options.asicType == 2) result.sharedWindowBuffers = options.asicType == 2;
  if (device.settings.forceAsicId) result.chipFamily = device.settings.forcedAsicId;
  return result;
}

// Needs an open kernel interface and a known chip family, because the family selects the table.
// Each result lands in the slot that its entry names, not in table order.
void ReadStartupRegisters(HwDevice& device) {
  KernelAdapter& kernel = device.kernel();
  for (const hw::RegisterReadbackEntry& entry : hw::GetRegisterReadbackTable(device.chipFamily())) {
    device.adapterInfo.chipRecord.registerValues[entry.slot] =
        entry.kind == hw::RegisterReadbackEntry::Kind::Read
            ? kernel.readRegister(entry.dataRegister)
            : kernel.writeThenReadRegister(entry.indexRegister, entry.index, entry.dataRegister);
  }
}

// The null check has to come first, since `kernel()` dereferences the interface. A serial of 0
// from the layer means failure.
bool InstallLayer(HwDevice& device) {
  if (!device.kernelDevice) return false;
  ReadStartupRegisters(device);
  const DeviceAdapterInfo& adapter = device.adapterInfo;
  device.deviceSerial =
      hw::CreateHwStateLayer(adapter.chipFamily, adapter.chipRecord, adapter.multiGpuMode != 0, device.layerRecord,
                             device.caps, config::DeriveHwOverrideBlock(device.settings, device.options));
  return device.deviceSerial != 0;
}

void TuneShaderCore(KernelAdapter& kernel) {
  constexpr uint32_t kShaderCoreTuning = 0x233C;
  constexpr uint32_t kKeptBits = 0xFF08'E0FF;
  constexpr uint32_t kTunedBit = 1 << 19;
  // Clears bits 8 to 12, 16 to 18 and 20 to 23, sets bit 19 and leaves the others as read:
  // 0xFFFFFFFF becomes 0xFF08E0FF, and 0 becomes 0x00080000.
  kernel.writeRegister(kShaderCoreTuning, (kernel.readRegister(kShaderCoreTuning) & kKeptBits) | kTunedBit);
}

}  // namespace

// The code area receives the device before its interface is open, so `kernel()` cannot be used at
// that point.
HwDevice::HwDevice(const DeviceOptionRecord& options, const DeviceSettingsRecord& settings)
    : options(options),
      settings(settings),
      sharedHeap_(std::make_unique<SharedHeapHandle>()),
      codeArea_(std::make_unique<ProgramCodeArea>(*this)) {}

// Defined here because the header only forward-declares the types that its `unique_ptr` members
// delete.
HwDevice::~HwDevice() = default;

std::unique_ptr<HwDevice> CreateDevice(HDC display, const DeviceOptionRecord& options,
                                       const DeviceSettingsRecord& settings) {
  auto device = std::make_unique<HwDevice>(options, settings);
  device->kernelDevice = OpenDeviceInterface(display, InterfaceOptionsOf(*device), device->adapterInfo);
  if (!InstallLayer(*device)) return nullptr;

  if (device->adapterInfo.kernel.usesDmaStream) device->syncArea = DeviceSyncArea::Create(*device->kernelDevice);
  if (settings.tuneShaderSequencer && IsLateYoltFamily(device->chipFamily())) TuneShaderCore(device->kernel());
  return device;
}

std::unique_ptr<HwDevice> CreateAdditionalDevice(HwDevice& first, uint32_t linkedIndex,
                                                 const DeviceOptionRecord& options,
                                                 const DeviceSettingsRecord& settings) {
  auto device = std::make_unique<HwDevice>(options, settings);
  device->kernelDevice =
      OpenAdditionalDeviceInterface(*first.kernelDevice, linkedIndex, InterfaceOptionsOf(*device), device->adapterInfo);
  // The explicit move is needed: inside a conditional expression a local is not moved from
  // implicitly, and a `unique_ptr` cannot be copied.
  return InstallLayer(*device) ? std::move(device) : nullptr;
}

void UpdateDeviceSettings(HwDevice& device, const DeviceSettingsRecord& settings) {
  config::UpdateSettings(device.settings, settings);
  hw::UpdateHwLayerOverrides(device.layerRecord, device.caps, config::DeriveHwOverrideBlock(settings, device.options));
}

}  // namespace vek::device
