/*
 * Sets up the pool and the two GPU heaps that the display lists of a share group use, and empties
 * the GPU heaps when the last context leaves.
 */
#include "gl/dlist/list_heap.h"

#include "context/context_links.h"
#include "device/hw_context.h"
#include "device/memory/gpu_heap.h"
#include "gl/dlist/display_list.h"
#include "gl/dlist/opt/optimised_record.h"

namespace vek::gl {
namespace {

/// Sizes that only their own records have; then the limits of the small records.
constexpr uint32_t kExactClasses = 4;
// The order matters: the first kExactClasses entries are the exact sizes, and the rest are
// ascending limits. A new exact size goes before the 4 and raises kExactClasses.
constexpr uint32_t kClassSizes[] = {
    sizeof(ListBlock),
    sizeof(DisplayList),
    ListHeap::kNodeBlockBytes,
    sizeof(OptimisedListRecord),
    4,
    8,
    16,
    20,
    32,
    64,
    128,
    256,
};

constexpr uint32_t kGpuHeapBlockBytes = 0x80000;

}  // namespace

Ref<ListHeap> ListHeap::Create(const context::ContextLinks& context) {
  Ref<ListHeap> heap(new ListHeap);
  if (!heap->pool_.init(kExactClasses, kClassSizes)) return nullptr;
  device::HwDevice& device = context.hw->device();
  heap->vertices_ = std::make_unique<device::GpuHeap>(device, device::GpuHeapOptions{.blockSize = kGpuHeapBlockBytes});
  heap->indices_ = std::make_unique<device::GpuHeap>(device, device::GpuHeapOptions{.blockSize = kGpuHeapBlockBytes});
  // Counts the creating context, whose own leave() balances this.
  heap->adopt();
  return heap;
}

// Defined here because GpuHeap is an incomplete type in the header.
ListHeap::~ListHeap() = default;

void ListHeap::leave(device::HwContext& hw) {
  if (--contexts_ != 0) return;
  vertices_->empty(hw);
  indices_->empty(hw);
}

}  // namespace vek::gl
