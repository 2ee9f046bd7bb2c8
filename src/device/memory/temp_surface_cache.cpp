/*
 * Cuts short-lived pieces from a mapped buffer by moving `used_` forward, and never frees a single
 * piece. When a request does not fit, `replaceBuffer` moves the current buffer to `previous_` and
 * retires the one that was there. `getCachedTempSurface` lays an alias over the bytes that
 * `subAllocate` has just taken.
 */
#include "device/memory/temp_surface_cache.h"

#include "base/bits.h"
#include "config/settings.h"
#include "device/hw_context.h"
#include "device/memory/shared_heap.h"
#include "platform/memory.h"

namespace vek::device {
namespace {

constexpr float kBufferPriority = 0.8f;

uint32_t ChooseBufferSize() {
  constexpr uint32_t kBufferSize = 0x100000;
  constexpr uint64_t kSmallAddressSpace = 0x8000'0000;
  static const bool large =
      platform::QuerySystemMemory().value_or(platform::SystemMemory()).totalVirtual > kSmallAddressSpace;
  return large ? kBufferSize / 16 : kBufferSize;
}

/// Tiled surfaces need more alignment than the buffer has.
bool IsCacheable(const GpuSurfaceDesc& desc) {
  using enum ResourceKind;
  const ResourceKind kind = desc.kind;
  return desc.tileMode == TileMode::Linear && (kind == Texture1D || kind == Texture2D || kind == Texture3D ||
                                               kind == TextureCube || kind == DepthTarget || kind == ColorTarget);
}

}  // namespace

TempSurfaceCache::TempSurfaceCache(HwContext& context)
    : context_(context), bufferSize_(ChooseBufferSize()), heap_(context.device(), {.blockSize = 2 * bufferSize_}) {}

TempSurfaceCache::~TempSurfaceCache() {
  if (!storage_ && !previous_) return;
  RetireGpuBuffer(context_, std::move(previous_));
  RetireGpuBuffer(context_, std::move(storage_));
  heap_.empty(context_);
}

bool TempSurfaceCache::replaceBuffer() {
  // The buffer that has just run full is kept for one more round: its last surface may not have been drawn with yet.
  RetireGpuBuffer(context_, std::exchange(previous_, std::move(storage_)));
  storage_ = heap_.allocateIn(context_, MemoryPool::System, bufferSize_, kBufferPriority);
  // A buffer that cannot be mapped is dropped, so a non-null `storage_` has a processor address.
  if (storage_ && !storage_->map(context_, MapMode::Persistent)) storage_.reset();
  used_ = 0;
  return storage_ != nullptr;
}

std::byte* TempSurfaceCache::subAllocate(uint64_t size, uint32_t alignment) {
  if (size > bufferSize_) return nullptr;
  if (alignment == 0) alignment = heap_.options().alignment;
  // With 100 bytes used and an alignment of 64, the next piece starts at 128. A new buffer starts
  // again at 0.
  if ((!storage_ || AlignUp(used_, alignment) + size > bufferSize_) && !replaceBuffer()) return nullptr;
  lastOffset_ = AlignUp(used_, alignment);
  used_ = lastOffset_ + static_cast<uint32_t>(size);
  return lastCpuAddress();
}

GpuSurfaceRef TempSurfaceCache::getCachedTempSurface(const GpuSurfaceDesc& desc) {
  // With either setting, buffers live in the process's heap, where the GPU cannot read them.
  if (config::CurrentSettings.WindowOptionWord || context_.pathFlags.any(VertexPath::SystemBuffers) ||
      !IsCacheable(desc))
    return nullptr;
  // Remembers the size for the latest description only, so a run of like surfaces asks once. A
  // failed query is not remembered.
  if (cachedDesc_ != desc) {
    const auto size = QuerySurfaceSize(context_, desc.resourceDesc(MemoryPool::System), desc.format, desc.extent());
    if (!size) return nullptr;
    cachedDesc_ = desc;
    cachedSize_ = *size;
  }
  // Must come first, as the two calls below describe the latest piece.
  if (!subAllocate(cachedSize_)) return nullptr;
  return CreateGpuSurfaceLike(context_, lastResource(), lastResourceOffset(), desc);
}

}  // namespace vek::device
