#pragma once

#include "device/resource/hw_resource.h"
#include "device/submit/kernel_memory.h"

namespace vek {

/// A resource with a texel layout: textures, targets and buffers. Moving data in and out is in surface_transfer.cpp.
class HwSurface : public HwResource {
 public:
  explicit HwSurface(const HwResourceDesc& desc, uint32_t copyCount = 1) : HwResource(desc, copyCount) {}

  /// Lays the surface out and finds memory for it in the pool of its description.
  ResourceResult initialize(HwContext& context, SurfaceFormat format, SurfaceExtent extent);

  /// Memory that the processor cannot reach is mapped through a copy, which goes back when it is unmapped.
  std::byte* map(HwContext& context, MapMode mode) override;
  std::byte* mappedAddress() const override { return mapping_ ? mapping_->description().cpuAddress : nullptr; }
  void unmap(HwContext& context) override;
  void copyFrom(HwContext& context, HwResource& source, const ByteCopy& copy) override;
  ResourceResult writeRect(HwContext& context, const RectUpload& upload) override;
  bool copyMapped(HwContext& context, PixelDirection direction, HwRect rect, std::byte* pixels) override;
  bool transferRows(HwContext& context, HwRect rect, std::byte* pixels) override;

  HwRect originRect(const HwContext&, uint32_t = 0) const override;
  void borrowLayout(const HwResource& other) override;
  void restoreLayout() override;
  const AllocationNode* getStorage(uint32_t = 0) const override { return storage_.get(); }
  void releaseStorage() override;

 protected:
  /// Fills all of the first description but its memory, and the storage size.
  SurfaceLayoutResult layOut(HwContext& context, const SurfaceLayoutRequest& request);
  /// Maps `size` bytes from `offset` in the surface, where they lie. Does not wait for the GPU.
  std::byte* mapInPlace(HwContext& context, uint64_t offset, uint64_t size);
  /// Waits until the processor can see all that the GPU has been told to write.
  static void WaitForGpuWrites(HwContext& context);

  GpuAllocation storage_;
  MapMode mapMode_ = MapMode::Persistent;

 private:
  ResourceResult allocateStorage(HwContext& context, const SurfaceLayoutResult& layout);
  std::byte* mapRange(HwContext& context, MapMode mode, int64_t offset, uint64_t size);
  bool readBand(HwContext& context, const HwRect& rect, int32_t firstRow, int32_t endRow, std::byte* pixels);
  void accessMapped(HwContext& context, PixelDirection direction, const HwRect& surfaceRect, std::byte* pixels);

  GpuAllocation mapping_;
  GpuAllocation staging_;
  int64_t mappedOffset_ = 0;
  std::optional<TileModeWord> ownTiling_;  ///< While the layout is borrowed.
};

/// Another format or size in the memory of a resource.
class HwSurfaceAlias final : public HwSurface {
 public:
  HwSurfaceAlias(const HwResourceDesc& desc, HwResource& source) : HwSurface(desc), source_(&source) {}

  bool initialize(HwContext& context, uint64_t byteOffset, SurfaceFormat format, SurfaceExtent extent);

  const AllocationNode* getStorage(uint32_t = 0) const override { return source_ ? source_->getStorage() : nullptr; }
  void releaseStorage() override;

 private:
  Ref<HwResource> source_;
};

}  // namespace vek
