#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "device/resource/hw_resource.h"
#include "device/submit/kernel_memory.h"

namespace vek::device {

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
  std::optional<uint64_t> keptStagingStamp(const HwContext& context) const override;
  void dropKeptStaging() override { kept_.reset(); }
  void copyFrom(HwContext& context, HwResource& source, const ByteCopy& copy) override;
  ResourceResult writeRect(HwContext& context, const RectUpload& upload) override;
  bool copyMapped(HwContext& context, hw::PixelDirection direction, hw::HwRect rect, std::byte* pixels) override;
  bool copyMappedInto(HwContext& context, hw::HwRect rect, std::byte* pixels,
                      std::vector<hw::WrittenBytes>& written) override;
  void keepStagedWrites(std::vector<hw::WrittenBytes>& written) override;
  void moveStencilWithDepth(bool moves) override { mappedStencil_ = moves; }
  bool transferRows(HwContext& context, hw::HwRect rect, std::byte* pixels) override;

  hw::HwRect originRect(const HwContext&, uint32_t = 0) const override;
  void borrowLayout(const HwResource& other) override;
  void restoreLayout() override;
  const AllocationNode* getStorage(uint32_t = 0) const override { return storage_.get(); }
  void releaseStorage() override;

 protected:
  /// Fills all of the first description but its memory, and the storage size.
  hw::SurfaceLayoutResult layOut(HwContext& context, const hw::SurfaceLayoutRequest& request);
  /// Maps `size` bytes from `offset` in the surface, through staging memory where the processor cannot reach them.
  std::byte* mapRange(HwContext& context, MapMode mode, int64_t offset, uint64_t size);
  /// Maps `size` bytes from `offset` in the surface, where they lie. Does not wait for the GPU.
  std::byte* mapInPlace(HwContext& context, uint64_t offset, uint64_t size);
  /// The first of the GPUs that the context draws with now.
  static uint32_t FirstDrawingGpu(HwContext& context);
  /// The copy that `gpu` draws into.
  uint32_t copyOf(uint32_t gpu) const { return gpu < copyCount() ? gpu : 0; }

  GpuAllocation storage_;
  MapMode mapMode_ = MapMode::Persistent;

 private:
  /// A staging copy that outlived its mapping, and what it holds: the bytes from `offset` on, as they were when the
  /// command stamps of the surface and of the resource whose memory it lies in stood at `commandStamp` and
  /// `memoryStamp`, for the kernel context `kernelContext`.
  struct KeptStaging {
    GpuAllocation memory;
    GpuAllocation mapping;
    int64_t offset = 0;
    uint64_t size = 0;
    uint64_t commandStamp = 0;
    uint64_t memoryStamp = 0;
    uint32_t kernelContext = 0;
    /// The context's last submission before the copy back: a later one holds that copy.
    uint64_t submittedBefore = 0;
  };

  ResourceResult allocateStorage(HwContext& context, const hw::SurfaceLayoutResult& layout);
  /// Whether a staging copy may stay past the mapping: not where another process or GPU may write the memory unseen.
  bool keepsStaging() const { return !isDrawable() && !isWindowBuffer() && copyCount() == 1; }
  /// Whether nothing has named the surface or its memory since the kept copy was made, for this context.
  bool keptStagingHolds(const HwContext& context) const;
  /// Makes the kept copy the mapping, where it holds these bytes; drops it where it does not.
  bool takeKeptStaging(HwContext& context, MapMode mode, int64_t offset, uint64_t size);
  /// Queues the copy of the staging memory back into the surface.
  void writeBackStaging(HwContext& context, const AllocationNode& staging);
  bool readBand(HwContext& context, const hw::HwRect& rect, int32_t firstRow, int32_t endRow, std::byte* pixels);
  /// Moves `rect` of the image between the mapping and `pixels`; a write into a `Staged` mapping says in `written`
  /// what it changed. False when the surface is not mapped or `rect` does not lie in it.
  bool moveMapped(HwContext& context, hw::PixelDirection direction, hw::HwRect rect, std::byte* pixels,
                  hw::WrittenBytes& written);
  void accessMapped(HwContext& context, hw::PixelDirection direction, const hw::HwRect& surfaceRect, std::byte* pixels,
                    hw::WrittenBytes* written = nullptr);

  GpuAllocation mapping_;
  GpuAllocation staging_;
  /// What `copyMapped` wrote into a `Staged` mapping, which is all that goes back. Threads that each write rows of
  /// their own add to it at once.
  std::vector<hw::WrittenBytes> stagedWrites_;
  std::mutex stagedWritesLock_;
  int64_t mappedOffset_ = 0;
  uint64_t mappedSize_ = 0;
  /// The staging copy of the mapping stays once it ends.
  bool keepsMapping_ = false;
  /// Moves the stencil of the mapping along with the depth.
  bool mappedStencil_ = true;
  /// The staging memory of this read was made for it, and the GPU has finished its copy into it.
  bool readStagingIdle_ = false;
  /// Of a mapping that took a kept copy: the command stamps of the surface and of its memory at which that copy held.
  std::pair<uint64_t, uint64_t> stagedStamps_;
  std::optional<KeptStaging> kept_;
  std::optional<hw::TileModeWord> ownTiling_;  ///< While the layout is borrowed.
};

/// Another format or size in the memory of a resource.
class HwSurfaceAlias final : public HwSurface {
 public:
  HwSurfaceAlias(const HwResourceDesc& desc, HwResource& source) : HwSurface(desc), source_(&source) {}

  bool initialize(HwContext& context, uint64_t byteOffset, SurfaceFormat format, SurfaceExtent extent);

  const AllocationNode* getStorage(uint32_t = 0) const override { return source_ ? source_->getStorage() : nullptr; }
  HwResource& memoryOwner() const override { return source_ ? source_->memoryOwner() : HwSurface::memoryOwner(); }
  void releaseStorage() override;

 private:
  Ref<HwResource> source_;
};

}  // namespace vek::device
