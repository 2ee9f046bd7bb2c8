#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vek {

class GpuBufferStorage;
class GpuHeap;
class HwContext;
class HwResource;

struct GpuLocation {
  HwResource* buffer = nullptr;
  uint64_t offset = 0;

  GpuLocation operator+(uint64_t bytes) const { return {buffer, offset + bytes}; }
};

/// Memory that the processor fills from front to back and the GPU reads. A full block is exchanged for a fresh one, and
/// lives on until the draws that the device has been given are done; draws that still wait must be flushed first.
class StreamBuffer {
 public:
  StreamBuffer();
  ~StreamBuffer();
  void create(HwContext& hw, GpuHeap& heap, uint32_t blockSize);

  /// Starts a block of the standard size, or a larger one if `bytes` needs it. Without memory there is no block.
  bool acquire(uint64_t bytes = 0);
  void release();

  bool hasBlock() const { return data_ != nullptr; }
  std::byte* data() const { return data_; }
  GpuLocation location() const;
  uint32_t size() const { return size_; }
  uint32_t blockSize() const { return blockSize_; }
  /// Differs for each block.
  uint64_t generation() const { return generation_; }

  uint32_t used() const { return used_; }
  void setUsed(uint32_t bytes) { used_ = bytes; }
  bool hasRoom(uint64_t bytes) const { return hasBlock() && bytes <= size_ - used_; }
  /// Returns the offset of the next `bytes` bytes, for which there must be room.
  uint32_t take(uint32_t bytes) { return (used_ += bytes) - bytes; }
  /// Makes room for `bytes` from a word boundary on, in a fresh block if need be.
  bool reserve(uint64_t bytes);

 private:
  HwContext* hw_ = nullptr;
  GpuHeap* heap_ = nullptr;
  uint32_t blockSize_ = 0;

  std::unique_ptr<GpuBufferStorage> block_;
  std::byte* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t used_ = 0;
  uint64_t generation_ = 0;
};

}  // namespace vek
