#include "wp/display_device.h"

#include "behaviour/app_hooks.h"
#include "config/device_settings.h"
#include "config/settings.h"
#include "device/device.h"
#include "trace/call_trace.h"

namespace vek {
namespace {

void MakeCurrentSettings(const DisplaySettings& settings) {
  DisplaySettings adjusted = settings;
  AdjustSettingsForApplication(adjusted);
  UpdateSettings(CurrentSettings, adjusted);
}

std::unique_ptr<DeviceHandle> HandleOf(std::unique_ptr<HwDevice> device) {
  return device ? std::make_unique<DeviceHandle>(std::move(device)) : nullptr;
}

}  // namespace

std::unique_ptr<DeviceHandle> OpenDisplayDevice(const DisplaySettings& settings, HDC display) {
  MakeCurrentSettings(settings);
  return HandleOf(CreateDevice(display, DeriveDeviceOptions(CurrentSettings), DeriveDeviceSettings(CurrentSettings)));
}

std::unique_ptr<DeviceHandle> OpenAdditionalDisplayDevice(const DeviceHandle& first, int adapter) {
  auto device = CreateAdditionalDevice(*first.device, static_cast<uint32_t>(adapter),
                                       DeriveDeviceOptions(CurrentSettings), DeriveDeviceSettings(CurrentSettings));
  return device && device->chipFamily() == first.device->chipFamily() ? HandleOf(std::move(device)) : nullptr;
}

void UpdateDisplayDevice(const DisplaySettings& settings, DeviceHandle& handle) {
  MakeCurrentSettings(settings);
  UpdateDeviceSettings(*handle.device, DeriveDeviceSettings(CurrentSettings));
  ApplyRuntimeTraceSettings();
}

}  // namespace vek
