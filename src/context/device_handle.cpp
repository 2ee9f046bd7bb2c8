#include "context/device_handle.h"

#include "device/device.h"

namespace vek {

DeviceHandle::DeviceHandle(std::unique_ptr<HwDevice> opened) : device(std::move(opened)) {}

DeviceHandle::~DeviceHandle() = default;

}  // namespace vek
