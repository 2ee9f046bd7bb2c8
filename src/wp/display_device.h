#pragma once

#include <memory>

#include "context/device_handle.h"
#include "vek/window.h"

namespace vek {

struct DisplaySettings;

/// Makes `settings`, as adjusted for the application, the current settings, and opens the adapter behind the DC (the
/// primary one for none). Null when it cannot be opened.
std::unique_ptr<DeviceHandle> OpenDisplayDevice(const DisplaySettings& settings, HDC display);

/// Opens a further adapter of `first`'s group with the current settings as they stand. Null when it cannot be opened
/// or is of another chip family.
std::unique_ptr<DeviceHandle> OpenAdditionalDisplayDevice(const DeviceHandle& first, int adapter);

/// Like opening, for a device that exists. Contexts made from now on see the change in the hardware layer too.
void UpdateDisplayDevice(const DisplaySettings& settings, DeviceHandle& handle);

}  // namespace vek
