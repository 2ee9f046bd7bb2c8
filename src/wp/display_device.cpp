/*
 * Opens the devices behind displays and keeps them in step with the settings. The process-wide
 * current settings are replaced first, and what the device gets is derived from them, so that
 * order must hold.
 */
#include "wp/display_device.h"

#include "behaviour/app_hooks.h"
#include "config/device_settings.h"
#include "config/settings.h"
#include "device/device.h"
#include "trace/call_trace.h"

namespace vek::wp {

using config::DisplaySettings;
using context::DeviceHandle;

namespace {

// Adjusts a copy, so the caller's settings stay free of changes made for the application.
void MakeCurrentSettings(const DisplaySettings& settings) {
  DisplaySettings adjusted = settings;
  behaviour::AdjustSettingsForApplication(adjusted);
  config::UpdateCurrentSettings(adjusted);
}

std::unique_ptr<DeviceHandle> HandleOf(std::unique_ptr<device::HwDevice> device) {
  return device ? std::make_unique<DeviceHandle>(std::move(device)) : nullptr;
}

}  // namespace

std::unique_ptr<DeviceHandle> OpenDisplayDevice(const DisplaySettings& settings, HDC display) {
  MakeCurrentSettings(settings);
  return HandleOf(device::CreateDevice(display, config::DeriveDeviceOptions(config::CurrentSettings),
                                       config::DeriveDeviceSettings(config::CurrentSettings)));
}

std::unique_ptr<DeviceHandle> OpenAdditionalDisplayDevice(const DeviceHandle& first, int adapter) {
  auto device = device::CreateAdditionalDevice(*first.device, static_cast<uint32_t>(adapter),
                                               config::DeriveDeviceOptions(config::CurrentSettings),
                                               config::DeriveDeviceSettings(config::CurrentSettings));
  // A device of another chip family is closed again when `device` goes out of scope.
  return device && device->chipFamily() == first.device->chipFamily() ? HandleOf(std::move(device)) : nullptr;
}

void UpdateDisplayDevice(const DisplaySettings& settings, DeviceHandle& handle) {
  MakeCurrentSettings(settings);
  // Only the device settings are derived anew; the options stay as they were when the device was
  // opened.
  device::UpdateDeviceSettings(*handle.device, config::DeriveDeviceSettings(config::CurrentSettings));
  trace::ApplyRuntimeTraceSettings();
}

}  // namespace vek::wp
