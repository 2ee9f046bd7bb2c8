#pragma once

#include <memory>

namespace vek::device {
class HwDevice;
}  // namespace vek::device

namespace vek::context {

/// An open device, with what the GL contexts on it have in common.
struct DeviceHandle {
  explicit DeviceHandle(std::unique_ptr<device::HwDevice> opened);
  ~DeviceHandle();

  std::unique_ptr<device::HwDevice> device;
  /// The contexts whose back-end modules exist. The last one to go takes the shared heap with it.
  int contextCount = 0;
};

}  // namespace vek::context
