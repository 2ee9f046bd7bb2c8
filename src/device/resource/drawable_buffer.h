#pragma once

#include <vector>

#include "device/resource/hw_surface.h"

namespace vek::device {

/// A buffer that the kernel driver owns and sizes to the display, such as the screen itself. It is stored top-down, and
/// a window is the part of it that lies under the window on the desktop.
class HwDrawableBuffer final : public HwSurface {
 public:
  HwDrawableBuffer(const HwResourceDesc& desc, uint32_t copyCount);

  /// Opens the kernel's buffer for each GPU.
  bool open(HwContext& context, SurfaceFormat format);

  /// Always in place, and after the GPU has finished.
  std::byte* map(HwContext& context, MapMode mode) override;
  hw::HwRect originRect(const HwContext& context, uint32_t gpu = 0) const override;
  hw::HwRect drawableRect(const HwContext& context, uint32_t = 0) const override;
  SurfaceOrigin bufferOrigin(uint32_t gpu = 0) const override { return records_[gpu].origin; }
  bool isWindowBuffer() const override;
  bool supportsRotation() const override { return type_ == escape::SurfaceType::Overlay; }
  uint32_t viewRotation(uint32_t gpu = 0) const override { return records_[gpu].rotation; }
  const AllocationNode* getStorage(uint32_t gpu = 0) const override { return records_[gpu].storage.get(); }
  void releaseStorage() override;

 private:
  struct Record {
    GpuAllocation storage;
    SurfaceOrigin origin;
    uint32_t rotation = 0;
  };

  void restamp(const HwContext& context) override;

  escape::SurfaceType type_{};
  std::vector<Record> records_;
};

}  // namespace vek::device
