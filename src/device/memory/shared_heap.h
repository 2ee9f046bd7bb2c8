#pragma once

#include <array>
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "device/memory/gpu_heap.h"

namespace vek::device {

/// What the contexts of one device share of its memory management: the storage that waits for its fence, and the
/// surfaces that can be evicted. Its lock also covers every `GpuHeap` of the device. Evictors run under
/// it, so whoever may cause an eviction takes the object lock first.
class SharedHeapHandle {
 public:
  SharedHeapHandle();
  SharedHeapHandle(const SharedHeapHandle&) = delete;
  SharedHeapHandle& operator=(const SharedHeapHandle&) = delete;
  ~SharedHeapHandle();

  /// Holds the lock, and counts it as held by the calling thread.
  class [[nodiscard]] Guard {
   public:
    explicit Guard(std::recursive_mutex& lock);
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard();

   private:
    std::lock_guard<std::recursive_mutex> held_;
  };
  Guard lock() { return Guard(lock_); }
  /// Whether the calling thread holds the lock of any device's heap. A thread that does must not wait for another
  /// thread's submission: a submission may need that lock.
  static bool isHeldByThisThread();

  static StorageFence fenceStorage(HwContext& context, const GpuBufferStorage& storage);
  /// Whether the GPU and every other context are done with what the fence stands for. It flushes nothing.
  static bool hasPassed(HwContext& context, const StorageFence& fence);

  void retire(HwContext& context, GpuBufferPtr storage);
  /// Retires storage that was fenced earlier, and has not been written since.
  void retire(GpuBufferPtr storage, StorageFence fence);
  bool hasRetiredStorage() const { return !retired_.empty(); }
  /// Frees the retired storage whose fence has passed, and all that of `heap`.
  void freeDeferredStorage(HwContext& context, const GpuHeap* heap = nullptr);
  /// For the last context of the device: waits for the GPU, and frees the retired storage.
  void destroyContents(HwContext& context);

  void addEvictable(EvictableGpuSurface& surface, SurfaceEvictor& evictor);
  /// Evicts surfaces of a lower priority, or else of the same, until one like `desc` should fit. False if none went.
  bool evictForSurface(HwContext& context, const GpuSurfaceDesc& desc, float priority);
  /// Evicts surfaces that lie in system memory, whatever their priority, until `bytes` have gone, and frees their
  /// storage. It serves the processor's own need of system memory, as staging to read a surface, which comes before
  /// that of textures waiting for a draw. False if none went.
  bool evictFromSystemMemory(HwContext& context, uint64_t bytes);
  /// False until memory has first run short: until then the order of use does not matter.
  bool hasEvicted() const { return evictionRound_ != 0; }

 private:
  friend class EvictableGpuSurface;
  /// Storage that the retiring context has fenced, and that other contexts may name in streams they have not sent.
  struct Retired {
    GpuBufferPtr storage;
    StorageFence fence;
  };

  std::list<EvictableGpuSurface*>& listOf(MemoryPool pool) { return evictable_[static_cast<size_t>(pool)]; }
  uint64_t evictFromPool(HwContext& context, MemoryPool pool, uint64_t bytesNeeded, float priority, bool includeEqual);

  std::recursive_mutex lock_;
  std::array<std::list<EvictableGpuSurface*>, kMemoryPoolCount> evictable_;
  std::list<Retired> retired_;
  std::vector<SurfaceEvictor*> evicting_;  ///< Those that are at work, and may themselves run short of memory.
  std::atomic<uint64_t> evictionRound_ = 0;
};

}  // namespace vek::device
