// Surfaces whose memory the processor always reaches, without a mapping.
#pragma once

#include <span>
#include <vector>

#include "device/resource/hw_surface.h"

namespace vek::device {

/// Memory of the application's that the GPU reads and writes in place. The application keeps it until the GPU is done.
class HwClientSurface final : public HwSurface {
 public:
  using HwSurface::HwSurface;

  std::byte* map(HwContext&, MapMode) override { return mappedAddress(); }
  std::byte* mappedAddress() const override { return desc_.clientMemory; }
  void unmap(HwContext&) override {}
};

/// One row of bytes that the GPU never sees.
class HwCpuSurface : public HwSurface {
 public:
  std::byte* map(HwContext&, MapMode) override { return bytes_.data(); }
  std::byte* mappedAddress() const override { return bytes_.data(); }
  void unmap(HwContext&) override {}
  void copyFrom(HwContext&, HwResource&, const ByteCopy&) override {}

 protected:
  explicit HwCpuSurface(const HwResourceDesc& desc);
  void setBytes(std::span<std::byte> bytes, SurfaceFormat format);

  std::span<std::byte> bytes_;
};

/// A vertex buffer of a context on which the processor does all vertex work.
class HwSystemSurface final : public HwCpuSurface {
 public:
  HwSystemSurface(const HwResourceDesc& desc, SurfaceFormat format, uint32_t byteSize);

  /// The source has to be mapped.
  void copyFrom(HwContext& context, HwResource& source, const ByteCopy& copy) override;
  /// Width and x count bytes.
  ResourceResult writeRect(HwContext& context, const RectUpload& upload) override;

 private:
  std::vector<std::byte> buffer_;
};

/// Has no memory: each write makes it stand for the caller's data, whose width counts bytes.
class HwPlaceholderSurface final : public HwCpuSurface {
 public:
  explicit HwPlaceholderSurface(const HwResourceDesc& desc) : HwCpuSurface(desc) {}

  ResourceResult writeRect(HwContext& context, const RectUpload& upload) override;
};

}  // namespace vek::device
