#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "device/memory/gpu_surface.h"

namespace vek::device {

class GpuHeap;
class HwDevice;
class HwMarker;
class SubmissionWait;
struct GpuHeapBlock;

/// A range of a heap block. Destroying it frees the range at once, so storage that the GPU may still use is given to
/// `RetireGpuBuffer` instead.
class GpuBufferStorage {
 public:
  GpuBufferStorage(Ref<GpuHeapBlock> block, uint32_t offset, uint32_t size);
  ~GpuBufferStorage();

  /// The whole block, in which this storage begins at `offset`.
  GpuSurface& surface() const;
  HwResource& resource() const { return *surface().resource; }
  MemoryPool pool() const { return surface().poolIndex; }
  uint32_t offset() const { return offset_; }
  uint32_t size() const { return size_; }
  bool belongsTo(const GpuHeap& heap) const;

  /// Mappings are counted. The first waits for the GPU unless it is `Persistent`. Null on failure.
  std::byte* map(HwContext& context, MapMode mode);
  void unmap(HwContext& context);
  std::byte* cpuPointer() const { return cpuPointer_; }

 private:
  Ref<GpuHeapBlock> block_;
  uint32_t offset_;
  uint32_t size_;
  std::byte* cpuPointer_ = nullptr;
  uint32_t mapCount_ = 0;
};

using GpuBufferPtr = std::unique_ptr<GpuBufferStorage>;

struct GpuHeapOptions {
  uint32_t blockSize = 1 << 20;
  uint32_t alignment = 0;      ///< Of every range; 0 takes the device's.
  bool persistentMap = false;  ///< Blocks in system memory stay mapped.
  bool textureBlocks = false;  ///< Blocks in system memory are one-row textures instead of buffers.
  bool codeBlocks = false;     ///< Blocks hold the machine code of programs.
};

/// Carves buffers out of large blocks, one pool of them for each kind of memory. A block goes with its last range,
/// which may outlive the heap, except that each pool keeps its newest block of no more than a few standard sizes: a
/// stream that takes a fresh range for every draw then finds it again once the GPU has let go, rather than asking the
/// kernel for memory that it must clear.
class GpuHeap {
 public:
  GpuHeap(HwDevice& device, const GpuHeapOptions& options);
  GpuHeap(const GpuHeap&) = delete;
  GpuHeap& operator=(const GpuHeap&) = delete;
  ~GpuHeap();

  const GpuHeapOptions& options() const { return options_; }

  /// Null when no pool of the class has room, even after retired storage was reclaimed and surfaces of up to
  /// `priority` were evicted.
  GpuBufferPtr allocate(HwContext& context, UsageClass usage, uint64_t size, float priority = 0);
  GpuBufferPtr allocateIn(HwContext& context, MemoryPool pool, uint64_t size, float priority = 0);
  /// A range that is free as it stands: nothing is flushed, reclaimed or added for it. Null when there is none.
  GpuBufferPtr allocateFree(UsageClass usage, uint64_t size);

  /// Waits for the GPU and frees the retired storage. For the end of the heap's life.
  void empty(HwContext& context);

 private:
  friend struct GpuHeapBlock;
  struct Pool {
    std::vector<GpuHeapBlock*> blocks;
    size_t cursor = 0;  ///< The block that last served.
    Ref<GpuHeapBlock> kept;
  };

  GpuBufferPtr findRange(Pool& pool, uint32_t size);
  Ref<GpuHeapBlock> addBlock(HwContext& context, MemoryPool pool, uint32_t size, float priority);

  SharedHeapHandle& shared_;
  GpuHeapOptions options_;
  std::array<Pool, kMemoryPoolCount> pools_;
};

/// Frees the storage, which may be null, once the GPU has run all that `context` has recorded so far.
void RetireGpuBuffer(HwContext& context, GpuBufferPtr storage);

/// What storage waits for before the processor may write it again: the marker behind all that its context had
/// recorded, and the streams of other contexts that may name it.
struct StorageFence {
  Ref<HwMarker> fence;
  std::shared_ptr<const SubmissionWait> otherContexts;  ///< Null when no other context was recording.
};
/// Fences what `context` has recorded so far for storage that its owner means to write again.
StorageFence FenceGpuBuffer(HwContext& context, const GpuBufferStorage& storage);
/// Whether the GPU and every other context are done with what the fence stands for. It submits nothing.
bool HasFencePassed(HwContext& context, const StorageFence& fence);
/// Frees the storage once its fence, taken earlier and with nothing written since, has passed.
void RetireGpuBuffer(HwContext& context, GpuBufferPtr storage, StorageFence fence);

}  // namespace vek::device
