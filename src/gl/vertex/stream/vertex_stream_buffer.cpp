/*
 * Keeps blocks of memory coming for writers to fill and the GPU to read. `reserve` turns to
 * `acquire` when the current block is too full; that gives the block up through `releaseBlock` and
 * finds the next in `takeBlock`, which tries the kept block, then a lender or the heap. Writers
 * may really be filling `copy_` or a fixed buffer, so `sendWritten` has to run before a draw reads
 * the block, and `sent_` marks how far it has got. Hooks can refuse either step, and `generation_`
 * changes with each block given up.
 */
#include "gl/vertex/stream/vertex_stream_buffer.h"

#include <algorithm>
#include <cstring>

#include "base/bits.h"
#include "context/context_links.h"
#include "device/hw_context.h"
#include "device/memory/gpu_heap.h"
#include "device/query/hw_query.h"
#include "gl/meta/linear_copy.h"

namespace vek::gl {
namespace {

constexpr float kStreamPriority = 0.8f;
constexpr uint64_t kLargestBlock = 1u << 31;
/// The largest block that is kept for the next, in standard block sizes; a larger one goes back to the heap at once.
constexpr uint32_t kKeptBlockSizes = 8;

}  // namespace

StreamBuffer::StreamBuffer() = default;
StreamBuffer::~StreamBuffer() = default;

void StreamBuffer::create(const context::ContextLinks& links, device::GpuHeap& heap, uint32_t blockSize) {
  links_ = &links;
  heap_ = &heap;
  blockSize_ = blockSize;
}

void StreamBuffer::redirect(const void* owner, Hooks hooks) {
  const auto in = std::ranges::find(hooks_, owner, &std::pair<const void*, Hooks>::first);
  if (in != hooks_.end()) {
    in->second = std::move(hooks);
  } else {
    hooks_.emplace_back(owner, std::move(hooks));
  }
}

void StreamBuffer::endRedirect(const void* owner) {
  std::erase_if(hooks_, [owner](const auto& entry) { return entry.first == owner; });
}

bool StreamBuffer::acquire(uint64_t bytes) {
  // A refusal by the hook leaves the old block current, while a size above the limit is found only
  // after it has been given up.
  if (!releaseBlock(true) || bytes > kLargestBlock) return false;
  const uint32_t size = std::max(blockSize_, AlignUp(static_cast<uint32_t>(bytes), 4u));
  if (const Hooks* hooks = activeHooks(); hooks && hooks->preAcquire && !hooks->preAcquire(*this, size)) return false;
  if (!takeBlock(size)) {
    // Earlier blocks come free as the GPU finishes with them.
    links_->hw->finish();
    if (!takeBlock(size)) return false;
  }
  size_ = size;
  return true;
}

bool StreamBuffer::takeBlock(uint32_t size) {
  if (reuseKept(size)) return true;
  dropKept();
  if (lender_) {
    lent_ = lender_->lend(size);
    // Remembered apart from `lender_`, which may change before this block is given back.
    lentBy_ = lender_;
    data_ = lent_ ? lent_->cpuPointer() : nullptr;
    return data_ != nullptr;
  }
  device::HwContext& hw = *links_->hw;
  if ((block_ = heap_->allocate(hw, device::UsageClass::System, size, kStreamPriority))) {
    if ((data_ = block_->map(hw, device::MapMode::Persistent))) return true;
    block_.reset();
  }
  // This memory is out of the processor's reach; a `copy_` that is not empty is what makes
  // `uploads()` true from here on.
  if (!(block_ = heap_->allocate(hw, device::UsageClass::AnyVideo, size, kStreamPriority))) return false;
  copy_.resize(size);
  data_ = copy_.data();
  return true;
}

bool StreamBuffer::reuseKept(uint32_t size) {
  // The kept block must hold `size` and be less than twice as large: 64 KiB serves a request for
  // 40 KiB but not one for 32 KiB.
  if (!kept_ || lender_ || redirected() || kept_->size() < size || kept_->size() / 2 >= size) return false;
  device::HwContext& hw = *links_->hw;
  if (!device::HasFencePassed(hw, keptFence_)) {
    // A free range serves at once, where the kept block would need the draws that read it submitted first.
    if (device::GpuBufferPtr free = heap_->allocateFree(device::UsageClass::System, size)) {
      if (!(data_ = free->map(hw, device::MapMode::Persistent))) return false;
      block_ = std::move(free);
      dropKept();
      return true;
    }
    hw.flush();
    if (!device::HasFencePassed(hw, keptFence_)) return false;
  }
  block_ = std::move(kept_);
  keptFence_ = {};
  data_ = block_->cpuPointer();
  // What readers of the buffer took from the block before is stale, as it would be after a mapping.
  block_->resource().noteCpuWrite(hw, block_->offset(), block_->size());
  return true;
}

void StreamBuffer::dropKept() {
  if (!kept_) return;
  device::RetireGpuBuffer(*links_->hw, std::move(kept_), std::move(keptFence_));
  keptFence_ = {};
}

bool StreamBuffer::release() {
  if (!releaseBlock(false)) return false;
  dropKept();
  return true;
}

bool StreamBuffer::releaseBlock(bool keep) {
  if (const Hooks* hooks = activeHooks(); hooks && hooks->preRelease && !hooks->preRelease(*this)) return false;
  if (!block_ && !lent_) {
    // A `preAcquire` may have set a buffer for a block that then could not be had.
    fixed_ = nullptr;
    return true;
  }
  // Draws that wait may still read what has not been sent.
  sendWritten();
  if (lent_) {
    lentBy_->giveBack(*lent_);
    lent_ = nullptr;
  }
  // Only a heap block that writers filled directly, with no hooks in, is kept; with a standard
  // size of 64 KiB, up to 512 KiB.
  if (keep && block_ && copy_.empty() && !fixed_ && !redirected() && size_ <= kKeptBlockSizes * blockSize_) {
    dropKept();
    keptFence_ = device::FenceGpuBuffer(*links_->hw, *block_);
    kept_ = std::move(block_);
  } else {
    device::RetireGpuBuffer(*links_->hw, std::move(block_));
  }
  copy_ = {};
  data_ = fixed_ = nullptr;
  size_ = used_ = sent_ = 0;
  ++generation_;
  return true;
}

bool StreamBuffer::sendUnsent() {
  const bool sent = send(sent_, used_ - sent_);
  // Moves on only after success, so that a failed range is sent again: with 100 sent and 300 used,
  // bytes 100 to 299.
  if (sent) sent_ = used_;
  return sent;
}

bool StreamBuffer::send(uint32_t offset, uint32_t bytes) {
  if (bytes == 0) return true;
  // Bytes from a fixed buffer may take two steps, into `copy_` and from there to the GPU.
  if (fixed_) std::memcpy(data_ + offset, fixed_ + offset, bytes);
  if (!uploads()) return true;
  return WriteGpuStorage(*links_, *block_, offset, {data_ + offset, bytes});
}

GpuLocation StreamBuffer::location() const {
  const device::GpuBufferStorage* const block = current();
  return block ? GpuLocation{&block->resource(), block->offset()} : GpuLocation{};
}

bool StreamBuffer::reserve(uint64_t bytes) {
  used_ = AlignUp(used_, 4u);
  return hasRoom(bytes) || acquire(bytes);
}

}  // namespace vek::gl
