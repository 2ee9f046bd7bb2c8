/*
 * Creates and destroys the owner of a device here, where `HwDevice` is a complete type, as
 * deleting it requires.
 */
#include "context/device_handle.h"

#include "device/device.h"

namespace vek::context {

DeviceHandle::DeviceHandle(std::unique_ptr<device::HwDevice> opened) : device(std::move(opened)) {}

DeviceHandle::~DeviceHandle() = default;

}  // namespace vek::context
