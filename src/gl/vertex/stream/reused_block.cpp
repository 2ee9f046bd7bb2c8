/*
 * Lends one persistently mapped block again and again: `lend` hands it out, `giveBack` notes that
 * draws may read it, and the next `lend` waits for the GPU, or replaces the block when it is too
 * small.
 */
#include "gl/vertex/stream/reused_block.h"

#include <algorithm>

#include "device/hw_context.h"
#include "device/memory/gpu_heap.h"

namespace vek::gl {
namespace {

constexpr float kStagingPriority = 0.8f;
constexpr uint32_t kLargestBlock = 1u << 31;

}  // namespace

ReusedBlock::ReusedBlock() = default;
ReusedBlock::~ReusedBlock() { destroy(); }

bool ReusedBlock::create(device::HwContext& hw, device::GpuHeap& heap, uint32_t bytes) {
  hw_ = &hw;
  heap_ = &heap;
  return take(bytes);
}

void ReusedBlock::destroy() {
  if (block_) device::RetireGpuBuffer(*hw_, std::move(block_));
  mayBeRead_ = false;
}

bool ReusedBlock::take(uint32_t bytes) {
  device::GpuBufferPtr block = heap_->allocate(*hw_, device::UsageClass::System, bytes, kStagingPriority);
  if (!block || !block->map(*hw_, device::MapMode::Persistent)) return false;
  // The old block goes only now, so that a failure leaves it in place.
  destroy();
  block_ = std::move(block);
  return true;
}

device::GpuBufferStorage* ReusedBlock::lend(uint32_t bytes) {
  if (!heap_) return nullptr;
  if (!block_ || block_->size() < bytes) {
    // Doubled, so that a run of growing draws takes few blocks; the old one goes once the GPU is done with it.
    const uint64_t doubled = block_ ? uint64_t{2} * block_->size() : 0;
    // From a block of 4096 bytes, a request for 5000 takes 8192 and one for 20000 takes 20000; if
    // that fails, `bytes` alone is tried.
    const auto size = static_cast<uint32_t>(std::max<uint64_t>(bytes, std::min<uint64_t>(doubled, kLargestBlock)));
    if (!take(size) && !take(bytes)) return nullptr;
    ++growCount_;
  } else if (mayBeRead_) {
    hw_->finish();
    mayBeRead_ = false;
  }
  ++lendCount_;
  return block_.get();
}

void ReusedBlock::giveBack(device::GpuBufferStorage&) { mayBeRead_ = true; }

}  // namespace vek::gl
