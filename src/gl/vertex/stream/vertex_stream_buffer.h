#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "context/fwd.h"
#include "device/memory/gpu_heap.h"

namespace vek::gl {

struct GpuLocation {
  device::HwResource* buffer = nullptr;
  uint64_t offset = 0;

  GpuLocation operator+(uint64_t bytes) const { return {buffer, offset + bytes}; }
};

/// Keeps blocks of its own that a stream may fill in place of those that it takes from its heap.
class BlockLender {
 public:
  /// A block of `bytes` at least, mapped for the processor and no longer read by the GPU. Null when there is none.
  virtual device::GpuBufferStorage* lend(uint32_t bytes) = 0;
  /// The stream is done with the block; draws that read it may still wait in the command stream.
  virtual void giveBack(device::GpuBufferStorage& block) = 0;

 protected:
  ~BlockLender() = default;
};

/// Memory that the processor fills from front to back and the GPU reads. A full block is exchanged for a fresh one, and
/// lives on until the draws that the device has been given are done; draws that still wait must be flushed first.
/// The block given up last is kept with its fence and filled again in place once the GPU and every other context are
/// done with it; while it is still read, a range that is free at once takes its place.
///
/// When no memory that the processor can reach is left, a block may lie where it cannot: then the writers fill a copy
/// of it, and what they wrote is sent to the GPU before a draw reads it (`sendWritten`). The same holds while writers
/// are given memory of their own (`setFixedCpuBuffer`): what they wrote there is copied into the block.
class StreamBuffer {
 public:
  StreamBuffer();
  ~StreamBuffer();
  void create(const context::ContextLinks& links, device::GpuHeap& heap, uint32_t blockSize);

  /// Starts a block of the standard size, or a larger one if `bytes` needs it. When no memory is free even after the
  /// GPU has caught up, or `preAcquire` or `preRelease` refuses, there is no new block.
  bool acquire(uint64_t bytes = 0);
  /// False, with the block kept, when `preRelease` refuses. The block goes back to the heap, and so does the one kept
  /// from before.
  bool release();

  /// Asked before a block of `bytes` is taken, and before the current one is given back; either may refuse. Whoever
  /// keeps the streams of a frame for later uses them to follow, or to supply, the memory that the streams write.
  struct Hooks {
    std::function<bool(StreamBuffer&, uint32_t bytes)> preAcquire;
    std::function<bool(StreamBuffer&)> preRelease;
  };
  /// Owners of hooks nest: the latest that is still in answers alone. Each leaves by its own key, in whatever order,
  /// so that no owner's hooks are lost while it is in, nor called once it has gone. An owner that is in already has
  /// its hooks replaced where they lie.
  void redirect(const void* owner, Hooks hooks);
  void endRedirect(const void* owner);
  bool redirected() const { return !hooks_.empty(); }
  /// Writers fill `buffer`, of the block's size at least, in place of the block until it is released. Set it from
  /// `preAcquire`, before anything is written.
  void setFixedCpuBuffer(std::byte* buffer) { fixed_ = buffer; }
  bool writesFixedCpuBuffer() const { return fixed_ != nullptr; }

  /// Fresh blocks come from `lender` while it is set, and each goes back to whoever lent it; null returns to the heap.
  void lendFrom(BlockLender* lender) { lender_ = lender; }

  bool hasBlock() const { return data_ != nullptr; }
  std::byte* data() const { return fixed_ ? fixed_ : data_; }
  GpuLocation location() const;
  uint32_t size() const { return size_; }
  uint32_t blockSize() const { return blockSize_; }
  /// Differs for each block.
  uint64_t generation() const { return generation_; }

  uint32_t used() const { return used_; }
  void setUsed(uint32_t bytes) {
    used_ = bytes;
    markRewritten(bytes);
  }
  bool hasRoom(uint64_t bytes) const { return hasBlock() && bytes <= size_ - used_; }
  /// Returns the offset of the next `bytes` bytes, for which there must be room.
  uint32_t take(uint32_t bytes) { return (used_ += bytes) - bytes; }
  /// Makes room for `bytes` from a word boundary on, in a fresh block if need be.
  bool reserve(uint64_t bytes);

  /// Whether the GPU reads a copy of the block rather than the memory itself.
  bool uploads() const { return !copy_.empty(); }
  /// Whether `data()` is not what the GPU reads, so that what was written must be sent before a draw.
  bool sends() const { return uploads() || fixed_; }
  /// Sends the bytes written below `used()` since the last time. False when they could not be sent.
  bool sendWritten() { return !sends() || used_ <= sent_ || sendUnsent(); }
  /// Sends bytes that lie outside the used part.
  bool send(uint32_t offset, uint32_t bytes);
  /// Says that the bytes from `offset` on have changed since they were sent.
  void markRewritten(uint32_t offset) { sent_ = std::min(sent_, offset); }

 private:
  bool sendUnsent();
  bool releaseBlock(bool keep);
  bool takeBlock(uint32_t size);
  /// Makes the kept block the current one when it can be written; false when it is still read, or does not fit.
  bool reuseKept(uint32_t size);
  void dropKept();
  /// The block being filled, which is `block_` or one that a lender keeps.
  const device::GpuBufferStorage* current() const { return lent_ ? lent_ : block_.get(); }
  const Hooks* activeHooks() const { return hooks_.empty() ? nullptr : &hooks_.back().second; }

  const context::ContextLinks* links_ = nullptr;
  device::GpuHeap* heap_ = nullptr;
  uint32_t blockSize_ = 0;

  std::vector<std::pair<const void*, Hooks>> hooks_;

  std::unique_ptr<device::GpuBufferStorage> block_;
  /// The last block given up, still mapped, with what it waits for before it is written again.
  std::unique_ptr<device::GpuBufferStorage> kept_;
  device::StorageFence keptFence_;
  BlockLender* lender_ = nullptr;
  device::GpuBufferStorage* lent_ = nullptr;
  BlockLender* lentBy_ = nullptr;
  std::byte* data_ = nullptr;
  std::byte* fixed_ = nullptr;
  std::vector<std::byte> copy_;
  uint32_t size_ = 0;
  uint32_t used_ = 0;
  uint32_t sent_ = 0;
  uint64_t generation_ = 0;
};

}  // namespace vek::gl
