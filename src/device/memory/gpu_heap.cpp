/*
 * Hands out ranges of large GPU surfaces and takes them back. A request walks the pools of its
 * usage class; in each it searches the existing blocks, then reclaims retired storage and searches
 * again, then adds a block. The pools list blocks by plain pointer, while ranges and a pool's
 * `kept` hold references, so a block leaves the list when its last reference goes. The shared
 * heap's lock guards the lists, the arenas and the blocks' map counts.
 */
#include "device/memory/gpu_heap.h"

#include <algorithm>
#include <bit>

#include "base/bits.h"
#include "device/hw_context.h"
#include "device/memory/range_arena.h"
#include "device/memory/shared_heap.h"
#include "device/query/hw_query.h"

namespace vek::device {
namespace {

/// The largest block that a pool keeps when it is empty, in standard block sizes.
constexpr uint32_t kKeptBlockSizes = 8;

}  // namespace

/// One surface that is handed out in ranges. Each range holds a reference, and drops it under the shared heap's lock.
struct GpuHeapBlock final : RefCounted {
  GpuHeapBlock(GpuHeap& owner, MemoryPool pool, GpuSurfaceRef surface, uint32_t size)
      : shared(owner.shared_), heap(&owner), pool(pool), surface(std::move(surface)), arena(size) {
    owner.pools_[ToUnderlying(pool)].blocks.push_back(this);
  }
  ~GpuHeapBlock() override {
    if (heap) std::erase(heap->pools_[ToUnderlying(pool)].blocks, this);
  }

  std::byte* map(HwContext& context) {
    // A failed map leaves the count at 0, so the next call tries again; a placeholder block is
    // never mapped and gives null.
    if (mapCount == 0 && pool != MemoryPool::Placeholder)
      cpuBase = surface->resource->map(context, MapMode::Persistent);
    if (cpuBase) ++mapCount;
    return cpuBase;
  }
  void unmap(HwContext& context) {
    if (--mapCount != 0) return;
    surface->resource->unmap(context);
    cpuBase = nullptr;
  }

  SharedHeapHandle& shared;
  GpuHeap* heap;  ///< Null once the heap is gone.
  MemoryPool pool;
  GpuSurfaceRef surface;
  RangeArena arena;
  std::byte* cpuBase = nullptr;
  uint32_t mapCount = 0;
};

GpuBufferStorage::GpuBufferStorage(Ref<GpuHeapBlock> block, uint32_t offset, uint32_t size)
    : block_(std::move(block)), offset_(offset), size_(size) {}

GpuBufferStorage::~GpuBufferStorage() {
  const auto guard = block_->shared.lock();
  block_->arena.free(offset_, size_);
  // The reference must go while the lock is held, because the last one runs the block's
  // destructor, which edits the heap's list. The member's own destructor would run after `guard`
  // is released.
  block_.reset();
}

GpuSurface& GpuBufferStorage::surface() const { return *block_->surface; }

bool GpuBufferStorage::belongsTo(const GpuHeap& heap) const { return block_->heap == &heap; }

std::byte* GpuBufferStorage::map(HwContext& context, MapMode mode) {
  if (mapCount_ == 0) {
    if (mode != MapMode::Persistent) context.finish();
    const auto guard = block_->shared.lock();
    std::byte* base = block_->map(context);
    if (!base) return nullptr;
    cpuPointer_ = base + offset_;
  }
  ++mapCount_;
  return cpuPointer_;
}

void GpuBufferStorage::unmap(HwContext& context) {
  if (mapCount_ == 0 || --mapCount_ != 0) return;
  const auto guard = block_->shared.lock();
  resource().noteCpuWrite(context, offset_, size_);
  block_->unmap(context);
  cpuPointer_ = nullptr;
}

GpuHeap::GpuHeap(HwDevice& device, const GpuHeapOptions& options) : shared_(device.sharedHeap()), options_(options) {
  options_.alignment = std::bit_ceil(options.alignment ? options.alignment : device.caps.surface.baseAlignment);
  options_.blockSize = AlignUp(options.blockSize, options_.alignment);
}

GpuHeap::~GpuHeap() {
  const auto guard = shared_.lock();
  for (Pool& pool : pools_) {
    // Ranges may keep these blocks alive, and a null `heap` stops their destructors from reaching
    // into pools that are gone.
    for (GpuHeapBlock* block : pool.blocks) block->heap = nullptr;
    pool.kept.reset();
  }
}

GpuBufferPtr GpuHeap::allocate(HwContext& context, UsageClass usage, uint64_t size, float priority) {
  const auto inAnyPool = [&]() -> GpuBufferPtr {
    for (const MemoryPool pool : PoolsOf(usage))
      if (GpuBufferPtr storage = allocateIn(context, pool, size, priority)) return storage;
    return nullptr;
  };
  // Outside the heap's lock, which the threads that are asked to submit may need.
  if (GpuBufferPtr storage = inAnyPool()) return storage;
  return RetryAfterWaitingContexts(context, inAnyPool);
}

GpuBufferPtr GpuHeap::allocateIn(HwContext& context, MemoryPool pool, uint64_t size, float priority) {
  // The limit also keeps the rounding below from wrapping: INT32_MAX rounds up to 2^31 at most,
  // which still fits in 32 bits.
  if (size == 0 || size > INT32_MAX || pool == MemoryPool::Client) return nullptr;
  const uint32_t aligned = AlignUp(static_cast<uint32_t>(size), options_.alignment);
  Pool& blocks = pools_[ToUnderlying(pool)];

  const auto guard = shared_.lock();
  if (GpuBufferPtr storage = findRange(blocks, aligned)) return storage;
  if (shared_.hasRetiredStorage()) {
    // Storage retired behind commands that are only recorded could not be freed yet, so they are
    // submitted first.
    context.flush();
    shared_.freeDeferredStorage(context);
    if (GpuBufferPtr storage = findRange(blocks, aligned)) return storage;
  }

  const uint32_t blockSize = pool == MemoryPool::Placeholder ? aligned : std::max(aligned, options_.blockSize);
  const Ref<GpuHeapBlock> block = addBlock(context, pool, blockSize, priority);
  if (!block) return nullptr;
  // Set only now, since `addBlock` may drop the block kept before and so shift the list; the new
  // block is still last. The local `block` keeps it alive until `findRange` takes a reference, as
  // one too large to be kept has no other owner.
  blocks.cursor = blocks.blocks.size() - 1;
  return findRange(blocks, aligned);
}

GpuBufferPtr GpuHeap::allocateFree(UsageClass usage, uint64_t size) {
  if (size == 0 || size > INT32_MAX) return nullptr;
  const uint32_t aligned = AlignUp(static_cast<uint32_t>(size), options_.alignment);
  const auto guard = shared_.lock();
  for (const MemoryPool pool : PoolsOf(usage))
    if (pool != MemoryPool::Client)
      if (GpuBufferPtr storage = findRange(pools_[ToUnderlying(pool)], aligned)) return storage;
  return nullptr;
}

GpuBufferPtr GpuHeap::findRange(Pool& pool, uint32_t size) {
  // Starts at the block that last served: with three blocks and a cursor of 2 the order is 2, 0,
  // 1. The remainder also brings back a cursor left past the end by removed blocks.
  for (size_t step = 0; step < pool.blocks.size(); ++step) {
    const size_t index = (pool.cursor + step) % pool.blocks.size();
    if (const auto offset = pool.blocks[index]->arena.allocate(size)) {
      pool.cursor = index;
      return std::make_unique<GpuBufferStorage>(pool.blocks[index], *offset, size);
    }
  }
  return nullptr;
}

Ref<GpuHeapBlock> GpuHeap::addBlock(HwContext& context, MemoryPool pool, uint32_t size, float priority) {
  const bool system = pool == MemoryPool::System;
  const GpuSurfaceDesc desc{.format = SurfaceFormat::Luminance8,
                            .width = size,
                            .kind = options_.codeBlocks                ? ResourceKind::ProgramCode
                                    : system && options_.textureBlocks ? ResourceKind::Texture1D
                                                                       : ResourceKind::Buffer,
                            .usage = static_cast<UsageClass>(pool)};
  GpuSurfaceRef surface = AllocGpuSurfaceWithRetry(context, desc, nullptr, priority);
  if (!surface) return nullptr;
  auto block = MakeRef<GpuHeapBlock>(*this, pool, std::move(surface), size);
  // No range undoes this mapping, so the count stays above 0 and the block stays mapped between
  // uses.
  if (system && options_.persistentMap && !block->map(context)) return nullptr;
  // With 1 MiB blocks, one of 8 MiB is kept and one of 9 MiB is not. Dividing the size avoids the
  // overflow that multiplying `blockSize` could cause.
  if (size / kKeptBlockSizes <= options_.blockSize) pools_[ToUnderlying(pool)].kept = block;
  return block;
}

void GpuHeap::empty(HwContext& context) {
  // The wait comes first so that the retired storage is no longer in use when it is freed.
  context.finish();
  shared_.freeDeferredStorage(context, this);
  const auto guard = shared_.lock();
  for (Pool& pool : pools_) pool.kept.reset();
}

void RetireGpuBuffer(HwContext& context, GpuBufferPtr storage) {
  // Mappings are counted, so storage mapped twice needs two unmaps before its pointer turns null.
  if (!storage) return;
  while (storage->cpuPointer()) storage->unmap(context);
  context.device().sharedHeap().retire(context, std::move(storage));
}

StorageFence FenceGpuBuffer(HwContext& context, const GpuBufferStorage& storage) {
  return SharedHeapHandle::fenceStorage(context, storage);
}

bool HasFencePassed(HwContext& context, const StorageFence& fence) {
  return SharedHeapHandle::hasPassed(context, fence);
}

void RetireGpuBuffer(HwContext& context, GpuBufferPtr storage, StorageFence fence) {
  if (!storage) return;
  while (storage->cpuPointer()) storage->unmap(context);
  context.device().sharedHeap().retire(std::move(storage), std::move(fence));
}

}  // namespace vek::device
