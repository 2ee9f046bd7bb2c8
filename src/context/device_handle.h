#pragma once

#include <memory>

namespace vek {

class HwDevice;

/// An open device, with what the GL contexts on it have in common.
struct DeviceHandle {
  explicit DeviceHandle(std::unique_ptr<HwDevice> opened);
  ~DeviceHandle();

  std::unique_ptr<HwDevice> device;
  /// The contexts whose back-end modules exist. The last one to go takes the shared heap with it.
  int contextCount = 0;
};

}  // namespace vek
