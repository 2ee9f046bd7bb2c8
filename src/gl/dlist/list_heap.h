#pragma once

#include <memory>

#include "base/block_pool.h"
#include "base/ref.h"
#include "context/fwd.h"

namespace vek::device {
class GpuHeap;
class HwContext;
}  // namespace vek::device

namespace vek::gl {

/// The memory of the display lists of one share group. List objects, their blocks and their nodes come from one pool
/// in a heap of its own; the buffers of lists that are drawn from the GPU come from two GPU heaps, one for vertices and
/// one for indices. Used under the share group's `NamespaceSection`.
class ListHeap : public RefCounted {
 public:
  /// The largest node block; a larger node gets a block of its own size.
  static constexpr uint32_t kNodeBlockBytes = 32768;

  /// Null when the pool cannot be given its first blocks.
  static Ref<ListHeap> Create(const context::ContextLinks& context);
  ~ListHeap() override;

  BlockPool& pool() { return pool_; }
  /// What the lists of the group take of the processor's memory.
  size_t bytesInUse() const { return heap_.bytesInUse(); }
  /// Lets the pool grow to `bytes` at the most from now on, as a heap of little memory would; 0 for no limit.
  void limitBytes(size_t bytes) { heap_.setMaximumBytes(bytes); }
  device::GpuHeap& vertexHeap() const { return *vertices_; }
  device::GpuHeap& indexHeap() const { return *indices_; }

  /// A context starts or stops using the heap. The last one waits for the GPU to let go of the buffers.
  void adopt() { ++contexts_; }
  void leave(device::HwContext& hw);

 private:
  ListHeap() = default;

  PrivateHeap heap_;
  BlockPool pool_{heap_};
  std::unique_ptr<device::GpuHeap> vertices_;
  std::unique_ptr<device::GpuHeap> indices_;
  uint32_t contexts_ = 0;
};

}  // namespace vek::gl
