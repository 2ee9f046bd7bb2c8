/*
 * Fills mapped blocks from front to back: `reserve` aligns the fill position and, when the rest is
 * too small, has `acquire` retire the block and map another from the heap that `create` must have
 * supplied.
 */
#include "gl/vertex/stream/stream_buffer.h"

#include <algorithm>

#include "base/bits.h"
#include "device/hw_context.h"
#include "device/memory/gpu_heap.h"

namespace vek {
namespace {

constexpr float kStreamPriority = 0.8f;
constexpr uint64_t kLargestBlock = 1u << 31;

}  // namespace

StreamBuffer::StreamBuffer() = default;
StreamBuffer::~StreamBuffer() = default;

void StreamBuffer::create(HwContext& hw, GpuHeap& heap, uint32_t blockSize) {
  hw_ = &hw;
  heap_ = &heap;
  blockSize_ = blockSize;
}

bool StreamBuffer::acquire(uint64_t bytes) {
  release();
  // Checked before the cast to 32 bits, which would cut off a larger size; the old block is gone
  // by now even when this refuses.
  if (bytes > kLargestBlock) return false;
  const uint32_t size = std::max(blockSize_, AlignUp(static_cast<uint32_t>(bytes), 4u));
  block_ = heap_->allocate(*hw_, UsageClass::System, size, kStreamPriority);
  if (!block_) {
    // Earlier blocks come free as the GPU finishes with them.
    hw_->finish();
    block_ = heap_->allocate(*hw_, UsageClass::System, size, kStreamPriority);
  }
  if (block_) data_ = block_->map(*hw_, MapMode::Persistent);
  // Null after a failed allocation too, as `release` has cleared it.
  if (!data_) {
    block_.reset();
    return false;
  }
  size_ = size;
  return true;
}

void StreamBuffer::release() {
  if (!block_) return;
  block_->unmap(*hw_);
  RetireGpuBuffer(*hw_, std::move(block_));
  data_ = nullptr;
  size_ = used_ = 0;
  ++generation_;
}

GpuLocation StreamBuffer::location() const {
  return block_ ? GpuLocation{&block_->resource(), block_->offset()} : GpuLocation{};
}

bool StreamBuffer::reserve(uint64_t bytes) {
  used_ = AlignUp(used_, 4u);
  return hasRoom(bytes) || acquire(bytes);
}

}  // namespace vek
