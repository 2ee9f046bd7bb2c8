/*
 * Puts off freeing storage until its fence has passed, and makes room by asking the evictors of
 * the least recently used surfaces to give them up. `retire` queues storage, and
 * `freeDeferredStorage` later drops the entries for which `hasPassed` holds. New and newly used
 * surfaces go to the back of their pool's list, while `evictFromPool` searches from the front. One
 * recursive lock covers both, so an evictor that runs under it can come back into this code on the
 * same thread.
 */
#include "device/memory/shared_heap.h"

#include <algorithm>
#include <limits>

#include "base/bits.h"
#include "device/query/hw_query.h"
#include "device/submit/kernel_memory.h"

namespace vek::device {
namespace {

// A count and not a flag, because a thread may take the recursive lock again, and the end of the
// inner guard must not make it look free.
constinit thread_local uint32_t tHeapLocksHeld = 0;

/// Without the padding that the layout will add.
uint64_t EstimateBytes(const GpuSurfaceDesc& desc) {
  const uint64_t faces = desc.kind == ResourceKind::TextureCube ? 6 : 1;
  const uint64_t texelBytes = faces * GetSurfaceFormatInfo(desc.format).bytesPerElement();
  SurfaceExtent level = desc.extent();
  uint64_t bytes = texelBytes * level.width * level.height * level.depth;
  // Adds levels until the longest side is down to 1. At 4 bytes an element, a 4 by 4 surface takes
  // 64 + 16 + 4 = 84 bytes.
  for (uint32_t rest = desc.mipmapped ? std::max({level.width, level.height, level.depth}) / 2 : 0; rest != 0;
       rest /= 2) {
    level = {DivideRoundingUp(level.width, 2), DivideRoundingUp(level.height, 2), DivideRoundingUp(level.depth, 2)};
    bytes += texelBytes * level.width * level.height * level.depth;
  }
  return bytes;
}

}  // namespace

SharedHeapHandle::Guard::Guard(std::recursive_mutex& lock) : held_(lock) { ++tHeapLocksHeld; }

SharedHeapHandle::Guard::~Guard() { --tHeapLocksHeld; }

bool SharedHeapHandle::isHeldByThisThread() { return tHeapLocksHeld != 0; }

SharedHeapHandle::SharedHeapHandle() = default;

SharedHeapHandle::~SharedHeapHandle() {
  retired_.clear();
  // `forgetEvictor` takes the front surface off the list, which ends the loop, and clears its
  // pointer to this heap, so that a surface that lives longer does not reach back into it.
  for (auto& list : evictable_)
    while (!list.empty()) list.front()->forgetEvictor();
}

StorageFence SharedHeapHandle::fenceStorage(HwContext& context, const GpuBufferStorage& storage) {
  auto fence = MakeRef<HwMarker>();
  fence->issue(context);
  return {std::move(fence), context.kernelContext().waitForOtherRecordingContexts(&storage)};
}

void SharedHeapHandle::retire(HwContext& context, GpuBufferPtr storage) {
  // Fenced before `storage` is moved from, and before this function takes the lock.
  StorageFence fence = fenceStorage(context, *storage);
  retire(std::move(storage), std::move(fence));
}

void SharedHeapHandle::retire(GpuBufferPtr storage, StorageFence fence) {
  const auto guard = lock();
  retired_.push_back({std::move(storage), std::move(fence)});
}

bool SharedHeapHandle::hasPassed(HwContext& context, const StorageFence& fence) {
  // Streams of other contexts that named the storage need not share a byte with this context's, so its own fence
  // passing does not show that they have ended. Asked first, since once every stream up to the fence has ended the
  // kernel connection knows this context's own fence passed without asking again.
  const uint64_t submitted = fence.fence->submittedFence();
  if (!fence.fence->isSubmitted() || !context.kernel().isFencePassedForAll(submitted)) return false;
  if (!fence.fence->isAvailable(context)) return false;
  if (!fence.otherContexts) return true;
  const std::optional<uint64_t> others = fence.otherContexts->fence();
  // No fence yet from the other contexts counts as not passed.
  return others && context.kernel().isFencePassedForAll(*others);
}

void SharedHeapHandle::freeDeferredStorage(HwContext& context, const GpuHeap* heap) {
  const auto guard = lock();
  context.kernelContext().takeDropsOfThisThread();
  retired_.remove_if([&](const Retired& retired) {
    // Storage of the given heap goes without a look at its fence, so the caller must know that it
    // is no longer in use.
    return (heap && retired.storage->belongsTo(*heap)) || hasPassed(context, retired.fence);
  });
}

void SharedHeapHandle::destroyContents(HwContext& context) {
  context.finish();
  const auto guard = lock();
  freeDeferredStorage(context);
}

void SharedHeapHandle::addEvictable(EvictableGpuSurface& surface, SurfaceEvictor& evictor) {
  const auto guard = lock();
  auto& list = listOf(surface.poolIndex);
  surface.evictor_ = &evictor;
  surface.lists_ = this;
  // The surface must not be on a list already, as `place_` remembers one position. Its `poolIndex`
  // must not change while it is listed, since later calls find the list by it.
  surface.place_ = list.insert(list.end(), &surface);
}

bool SharedHeapHandle::evictForSurface(HwContext& context, const GpuSurfaceDesc& desc, float priority) {
  // What was asked to be in any video memory may well lie in its hidden part, and the other way round.
  const bool wantsVideo = desc.usage == UsageClass::Video || desc.usage == UsageClass::VideoThenSystem;
  const UsageClass rivals = !wantsVideo                       ? desc.usage
                            : desc.usage == UsageClass::Video ? UsageClass::AnyVideo
                                                              : UsageClass::Anywhere;
  const uint64_t needed = EstimateBytes(desc);

  const auto guard = lock();
  // Surfaces of equal priority are touched only if the first pass freed nothing. Any bytes at all
  // count as success, even fewer than `needed`; the caller tries its allocation and asks again.
  for (const bool includeEqual : {false, true}) {
    uint64_t freed = 0;
    for (const MemoryPool pool : PoolsOf(rivals))
      if (freed < needed) freed += evictFromPool(context, pool, needed - freed, priority, includeEqual);
    if (freed != 0) {
      context.finish();
      return true;
    }
  }
  return false;
}

bool SharedHeapHandle::evictFromSystemMemory(HwContext& context, uint64_t bytes) {
  const auto guard = lock();
  // With an infinite priority and equals included, no surface is passed over for its priority.
  if (evictFromPool(context, MemoryPool::System, bytes, std::numeric_limits<float>::infinity(), true) == 0)
    return false;
  // The evicted storage waits for the draws that read it.
  context.finish();
  freeDeferredStorage(context);
  return true;
}

uint64_t SharedHeapHandle::evictFromPool(HwContext& context, MemoryPool pool, uint64_t bytesNeeded, float priority,
                                         bool includeEqual) {
  const uint64_t round = ++evictionRound_;
  const auto canGo = [&](const EvictableGpuSurface* surface) {
    // Each surface is asked at most once a round, even if its evictor freed nothing. An eviction
    // nested in another has a higher round, so the surfaces it asked are skipped by the outer
    // search as well.
    return surface->lastAsked_ < round && (includeEqual ? surface->priority <= priority : surface->priority < priority);
  };
  // An evictor may make and drop any surfaces, so the search starts again after each.
  auto& list = listOf(pool);
  uint64_t freed = 0;
  while (freed < bytesNeeded) {
    const auto oldest = std::find_if(list.begin(), list.end(), canGo);
    if (oldest == list.end()) break;
    EvictableGpuSurface& surface = **oldest;
    surface.lastAsked_ = round;
    // An evictor already at work further up the stack is not entered again. The surface was marked
    // as asked just above, or the search would find it forever.
    if (std::find(evicting_.begin(), evicting_.end(), surface.evictor_) != evicting_.end()) continue;
    evicting_.push_back(surface.evictor_);
    // The surface may be gone after this call, so it is not used again.
    freed += surface.evictor_->evict(context);
    evicting_.pop_back();
  }
  return freed;
}

void EvictableGpuSurface::markUsed() {
  if (!lists_) return;
  const auto guard = lists_->lock();
  auto& list = lists_->listOf(poolIndex);
  // Splicing within the list keeps `place_` valid.
  list.splice(list.end(), list, place_);
}

void EvictableGpuSurface::forgetEvictor() {
  if (!lists_) return;
  const auto guard = lists_->lock();
  lists_->listOf(poolIndex).erase(place_);
  lists_ = nullptr;
  evictor_ = nullptr;
}

}  // namespace vek::device
