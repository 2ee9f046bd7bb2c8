#pragma once

#include <memory>
#include <mutex>

#include "config/device_settings.h"
#include "device/submit/device_interface.h"
#include "hw/state_layer.h"

namespace vek::device {

class DeviceSyncArea;
class ProgramCodeArea;
class SharedHeapHandle;

/// An open adapter with its settings, its capabilities and the hardware layer of its chip. It outlives its contexts.
class HwDevice {
 public:
  HwDevice(const config::DeviceOptionRecord& options, const config::DeviceSettingsRecord& settings);
  ~HwDevice();

  ChipFamily chipFamily() const { return adapterInfo.chipFamily; }
  uint32_t gpuCount() const { return adapterInfo.gpuCount; }
  uint32_t displayKey() const { return kernelDevice->displayKey(); }
  KernelAdapter& kernel() const { return kernelDevice->adapter(); }

  /// The default heap, the retired storage and the eviction lists of all contexts of this device.
  SharedHeapHandle& sharedHeap() const { return *sharedHeap_; }
  /// Where the programs of all contexts keep their code, on a chip that runs it from GPU memory.
  ProgramCodeArea& codeArea() const { return *codeArea_; }

  Ref<DeviceInterface> kernelDevice;
  uint32_t deviceSerial = 0;
  DeviceAdapterInfo adapterInfo;
  const config::DeviceOptionRecord options;
  config::DeviceSettingsRecord settings;
  hw::HwLayerCaps caps;
  hw::HwStateLayer layerRecord;
  /// Only where contexts have a second stream for the copy engine.
  std::unique_ptr<DeviceSyncArea> syncArea;

 private:
  std::unique_ptr<SharedHeapHandle> sharedHeap_;
  std::unique_ptr<ProgramCodeArea> codeArea_;
};

/// Null when the adapter cannot be opened or its chip has no hardware layer. A null DC is the primary display.
std::unique_ptr<HwDevice> CreateDevice(HDC display, const config::DeviceOptionRecord& options,
                                       const config::DeviceSettingsRecord& settings);

/// The device of a further adapter that is linked to the first one's.
std::unique_ptr<HwDevice> CreateAdditionalDevice(HwDevice& first, uint32_t linkedIndex,
                                                 const config::DeviceOptionRecord& options,
                                                 const config::DeviceSettingsRecord& settings);

/// Contexts that already exist keep the layer entries that they were created with.
void UpdateDeviceSettings(HwDevice& device, const config::DeviceSettingsRecord& settings);

}  // namespace vek::device
