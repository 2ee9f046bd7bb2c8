#pragma once

#include <cstdint>
#include <optional>

#include "device/memory/gpu_heap.h"

namespace vek::device {

/// Short-lived surfaces and bytes in system memory that is always mapped. They are cut from one buffer after another;
/// a full buffer is retired, so nothing here waits for the GPU. Commands may name what the latest two requests
/// returned.
class TempSurfaceCache {
 public:
  /// The context outlives the cache.
  explicit TempSurfaceCache(HwContext& context);
  ~TempSurfaceCache();

  /// Null for what is larger than `capacity`, for a kind that is no texture or target, or when settings forbid it.
  GpuSurfaceRef getCachedTempSurface(const GpuSurfaceDesc& desc);
  /// Null when `size` is above `capacity` or there is no memory. An alignment of 0 is that of a surface.
  std::byte* subAllocate(uint64_t size, uint32_t alignment = 0);
  /// Takes the first buffer while there is memory for it. Its block stays with the cache, so once memory runs out,
  /// a caller that waits for the GPU after a failed request finds room in it again. False when there is no memory.
  bool reserve() { return storage_ || replaceBuffer(); }

  /// Where the latest surface or bytes lie: for the processor, and for the GPU.
  std::byte* lastCpuAddress() const { return storage_->cpuPointer() + lastOffset_; }
  HwResource& lastResource() const { return storage_->resource(); }
  uint32_t lastResourceOffset() const { return storage_->offset() + lastOffset_; }

  uint32_t capacity() const { return bufferSize_; }

 private:
  bool replaceBuffer();

  HwContext& context_;
  uint32_t bufferSize_;
  GpuHeap heap_;
  GpuBufferPtr storage_;
  GpuBufferPtr previous_;
  uint32_t used_ = 0;
  uint32_t lastOffset_ = 0;
  std::optional<GpuSurfaceDesc> cachedDesc_;
  uint64_t cachedSize_ = 0;
};

}  // namespace vek::device
