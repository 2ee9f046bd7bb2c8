#pragma once

#include <memory>

#include "vek/window.h"

namespace vek {

class HwDevice;
struct DisplaySettings;

/// An open device, with what the GL contexts on it have in common.
struct DeviceHandle {
  explicit DeviceHandle(std::unique_ptr<HwDevice> opened);
  ~DeviceHandle();

  std::unique_ptr<HwDevice> device;
  /// The contexts whose back-end modules exist. The last one to go takes the shared heap with it.
  int contextCount = 0;
};

/// Makes `settings`, as adjusted for the application, the current settings, and opens the adapter behind the DC (the
/// primary one for none). Null when it cannot be opened.
std::unique_ptr<DeviceHandle> OpenDisplayDevice(const DisplaySettings& settings, HDC display);

/// Opens a further adapter of `first`'s group with the current settings as they stand. Null when it cannot be opened
/// or is of another chip family.
std::unique_ptr<DeviceHandle> OpenAdditionalDisplayDevice(const DeviceHandle& first, int adapter);

/// Like opening, for a device that exists. Contexts made from now on see the change in the hardware layer too.
void UpdateDisplayDevice(const DisplaySettings& settings, DeviceHandle& handle);

}  // namespace vek
