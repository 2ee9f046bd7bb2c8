#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "base/private_heap.h"

namespace vek::capture {

/// The head of every block of the capture's containers; the elements follow it.
struct alignas(16) CaptureBlock {
  CaptureBlock* next = nullptr;
  CaptureBlock* previous = nullptr;
  /// Bytes allocated for the block, head included.
  size_t size = 0;
  /// Where the block's elements end: the room of a block still being filled, the last element of a sealed one.
  std::byte* end = nullptr;
  /// Where the element area ended when the block was made, which a rewind restores.
  std::byte* limit = nullptr;

  std::byte* elements() { return reinterpret_cast<std::byte*>(this + 1); }
  const std::byte* elements() const { return reinterpret_cast<const std::byte*>(this + 1); }
  /// Whether `position` lies in the element area, its end included.
  bool holds(const void* position) const {
    const auto* p = static_cast<const std::byte*>(position);
    return p >= elements() && p <= end;
  }
};

/// A chain of large blocks from a heap of the list's own, from which elements of one size (or, with a stride of 0,
/// byte ranges of any size) are taken from front to back. Every block byte is counted in the capture's pool total
/// (`CapturePool`). Only the context's own thread uses a list.
class BlockList {
 public:
  BlockList() = default;
  BlockList(const BlockList&) = delete;
  BlockList& operator=(const BlockList&) = delete;
  virtual ~BlockList();

  /// A stride of 0 makes a byte area. Takes effect for the blocks made from now on.
  void configure(size_t stride, size_t payload);
  /// A copy of one element that follows the last element of every block. False, with no terminator, without memory.
  bool setTerminator(const void* element);
  /// The heap grows no larger than this many bytes; 0 leaves it unbounded. For the heap made from now on.
  void setHeapLimit(size_t bytes) { heapLimit_ = bytes; }

  /// The next element, or null when no block can be had; nothing changes then.
  std::byte* allocate() {
    if (pos_ && static_cast<size_t>(end_ - pos_) >= stride_) return std::exchange(pos_, pos_ + stride_);
    return allocateInNewBlock();
  }
  template <class T>
  T* allocate() {
    return reinterpret_cast<T*>(allocate());
  }
  /// A range of a byte area; a block large enough is made when the current one has no room. Null without memory.
  std::byte* allocateAligned(size_t size, size_t alignment);

  /// Frees every block but the first, which is empty again and as large as when it was made.
  void rewind();
  /// Ends the current block at the next free element (stepping back over the last one first, with `dropLast`). A
  /// block left empty goes, and the previous one is current. The terminator follows the last element.
  void seal(bool dropLast = false);
  /// Frees the blocks after the one that holds `position` and seals that one there. A position at a block's first
  /// element counts as outside it.
  void truncate(std::byte* position);
  void unlinkBlock(CaptureBlock* block);
  /// Frees every block, the terminator copy and the heap.
  virtual void release();

  /// Exchanges everything the two lists hold, their blocks and heaps with them.
  void swap(BlockList& other) noexcept;

  /// The block that holds `position`: `hint` first, then forward, then backward from it. Null when none does.
  CaptureBlock* blockHolding(const void* position, CaptureBlock* hint) const;

  size_t stride() const { return stride_; }
  size_t payload() const { return payload_; }
  size_t blockSize() const { return blockSize_; }
  CaptureBlock* first() const { return first_; }
  CaptureBlock* current() const { return current_; }
  /// The next free byte of the current block.
  std::byte* position() const { return pos_; }
  /// Where the elements taken from a block end: the next free byte of the current block, the end of any other.
  std::byte* usedEnd(const CaptureBlock* block) const { return block == current_ ? pos_ : block->end; }
  std::byte* end() const { return end_; }
  const std::byte* terminator() const { return terminator_; }
  bool empty() const { return first_ == nullptr; }

 protected:
  /// Appends a block with the terminator after the current block's last element and at the new block's end. The
  /// caller then sets the position.
  virtual CaptureBlock* addBlock();
  virtual void recomputeBlockSize();
  /// Where the elements of a block end when it is made.
  virtual size_t elementArea() const { return payload_; }
  void writeTerminator(std::byte* at) const;

  std::unique_ptr<PrivateHeap> heap_;
  size_t heapLimit_ = 0;
  size_t stride_ = 0;
  size_t lastSize_ = 0;
  size_t payload_ = 4096;
  size_t blockSize_ = sizeof(CaptureBlock) + 4096;
  CaptureBlock* first_ = nullptr;
  CaptureBlock* current_ = nullptr;
  std::byte* pos_ = nullptr;
  std::byte* end_ = nullptr;
  std::byte* terminator_ = nullptr;

 private:
  std::byte* allocateInNewBlock();
  void freeBlock(CaptureBlock* block);
};

/// A block list in which every element has a companion of its size at a fixed distance in the same block, so that
/// what a reader rarely needs stays out of the way of what it reads every time.
class PairedBlockList : public BlockList {
 public:
  PairedBlockList() { recomputeBlockSize(); }
  ~PairedBlockList() override;

  bool setSideTerminator(const void* element);
  void swap(PairedBlockList& other) noexcept;
  /// Seals the list and writes the side terminator beside the terminator.
  void sealPaired(bool dropLast = false);
  void release() override;

  size_t sideOffset() const { return sideOffset_; }
  template <class Companion, class T>
  Companion* companionOf(T* element) const {
    return reinterpret_cast<Companion*>(reinterpret_cast<std::byte*>(element) + sideOffset_);
  }

 protected:
  CaptureBlock* addBlock() override;
  void recomputeBlockSize() override;

 private:
  void writeSideTerminator(std::byte* at) const;

  size_t sideOffset_ = 4096;
  std::byte* sideTerminator_ = nullptr;
};

/// A double-ended area: records grow upwards from the low end of a block, their page entries downwards from its high
/// end, so that a draw's record and its variable number of entries share a block without knowing that number first.
class ReserveArea {
 public:
  ReserveArea() = default;
  ReserveArea(const ReserveArea&) = delete;
  ReserveArea& operator=(const ReserveArea&) = delete;
  ~ReserveArea();

  void configure(size_t payload);
  void setHeapLimit(size_t bytes) { heapLimit_ = bytes; }

  struct Reservation {
    /// Null without memory.
    std::byte* low = nullptr;
    std::byte* high = nullptr;
    /// The bytes left between the two ranges.
    size_t freeBytes = 0;
  };
  /// Takes `lowSize` bytes from the low end and `highSize` bytes from the high end of one block, aligned to powers of
  /// two (0 for none), in a new block that is large enough when the current one has no room.
  Reservation reserve(size_t lowSize, size_t lowAlign, size_t highSize, size_t highAlign);
  /// Ends the current block at its low position; a block left empty goes.
  void cutAtLow();
  void rewind();
  void unlinkBlock(CaptureBlock* block);
  void release();

  CaptureBlock* first() const { return first_; }
  CaptureBlock* current() const { return current_; }
  std::byte* low() const { return low_; }
  std::byte* high() const { return high_; }
  size_t payload() const { return payload_; }

 private:
  CaptureBlock* addBlock();
  void freeBlock(CaptureBlock* block);

  std::unique_ptr<PrivateHeap> heap_;
  size_t heapLimit_ = 0;
  size_t payload_ = 4096;
  CaptureBlock* first_ = nullptr;
  CaptureBlock* current_ = nullptr;
  std::byte* low_ = nullptr;
  std::byte* high_ = nullptr;
  std::byte* areaEnd_ = nullptr;
};

}  // namespace vek::capture
