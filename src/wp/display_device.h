#pragma once

#include <memory>

#include "context/device_handle.h"
#include "vek/window.h"

namespace vek::config {
struct DisplaySettings;
}  // namespace vek::config

namespace vek::wp {

/// Makes `settings`, as adjusted for the application, the current settings, and opens the adapter behind the DC (the
/// primary one for none). Null when it cannot be opened.
std::unique_ptr<context::DeviceHandle> OpenDisplayDevice(const config::DisplaySettings& settings, HDC display);

/// Opens a further adapter of `first`'s group with the current settings as they stand. Null when it cannot be opened
/// or is of another chip family.
std::unique_ptr<context::DeviceHandle> OpenAdditionalDisplayDevice(const context::DeviceHandle& first, int adapter);

/// Like opening, for a device that exists. Contexts made from now on see the change in the hardware layer too.
void UpdateDisplayDevice(const config::DisplaySettings& settings, context::DeviceHandle& handle);

}  // namespace vek::wp
