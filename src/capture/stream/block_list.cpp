/*
 * Hands out the memory of the capture's containers from chains of large blocks, so that most
 * elements cost no more than a pointer step. BlockList takes from one end of a block,
 * PairedBlockList adds a companion further on in the same block, and ReserveArea takes from both
 * ends. In all three the current block is the last of its chain, and its head's `end` shows what
 * was used only once the block is left, sealed or cut. Blocks are added to the pool total when
 * made and taken off it when freed.
 */
#include "capture/stream/block_list.h"

#include <cstring>

#include "base/bits.h"
#include "capture/stream/capture_pool.h"

namespace vek::capture {
namespace {

// Goes through the integer address only for the distance and moves the original pointer by it:
// 0x1003 with alignment 16 rounds to 0x1010, so the pointer moves by 13.
std::byte* AlignPointerUp(std::byte* p, size_t alignment) {
  if (alignment <= 1) return p;
  const auto address = reinterpret_cast<uintptr_t>(p);
  return p + (AlignUp(address, uintptr_t{alignment}) - address);
}

std::byte* AlignPointerDown(std::byte* p, size_t alignment) {
  if (alignment <= 1) return p;
  const auto address = reinterpret_cast<uintptr_t>(p);
  return p - (address - AlignDown(address, uintptr_t{alignment}));
}

// The heap is made with the first block, so a limit set later waits until a release has dropped
// the heap. Only memory that was really obtained is counted.
CaptureBlock* NewBlock(std::unique_ptr<PrivateHeap>& heap, size_t heapLimit, size_t size) {
  if (!heap) heap = std::make_unique<PrivateHeap>(heapLimit);
  void* memory = heap->allocate(size);
  if (!memory) return nullptr;
  CountPoolBytes(static_cast<ptrdiff_t>(size));
  auto* block = new (memory) CaptureBlock;
  block->size = size;
  return block;
}

/// Keeps a copy of one element in `copy`, made on first use and counted in the pool. False without memory.
bool KeepElementCopy(std::byte*& copy, const void* element, size_t stride) {
  if (stride == 0) return false;
  // The buffer is sized once, and DropElementCopy counts off the stride it is given, so the stride
  // must stay the same while a copy exists.
  if (!copy) {
    copy = new (std::nothrow) std::byte[stride];
    if (!copy) return false;
    CountPoolBytes(static_cast<ptrdiff_t>(stride));
  }
  std::memcpy(copy, element, stride);
  return true;
}

void DropElementCopy(std::byte*& copy, size_t stride) {
  if (!copy) return;
  CountPoolBytes(-static_cast<ptrdiff_t>(stride));
  delete[] std::exchange(copy, nullptr);
}

}  // namespace

// The qualified call names the version that runs here. After a PairedBlockList's own destructor it
// finds nothing left to free.
BlockList::~BlockList() { BlockList::release(); }

void BlockList::configure(size_t stride, size_t payload) {
  stride_ = stride;
  payload_ = payload;
  recomputeBlockSize();
}

// The terminator's room lies beyond the payload, so a completely filled block can still be
// terminated. With a 48-byte head, a payload of 4096 and a stride of 32, a block takes 4144 bytes
// without a terminator and 4176 with one.
void BlockList::recomputeBlockSize() { blockSize_ = sizeof(CaptureBlock) + payload_ + (terminator_ ? stride_ : 0); }

bool BlockList::setTerminator(const void* element) {
  if (!KeepElementCopy(terminator_, element, stride_)) return false;
  recomputeBlockSize();
  return true;
}

void BlockList::writeTerminator(std::byte* at) const {
  if (terminator_) std::memcpy(at, terminator_, stride_);
}

// Nothing in the list changes before the new block is there, so a failure leaves it usable. `pos_`
// still points into the old block on return, which is why the caller must set it.
CaptureBlock* BlockList::addBlock() {
  CaptureBlock* block = NewBlock(heap_, heapLimit_, blockSize_);
  if (!block) return nullptr;
  if (current_) {
    current_->end = pos_;
    writeTerminator(pos_);
    block->previous = current_;
    current_->next = block;
  } else {
    first_ = block;
  }
  block->end = block->limit = block->elements() + elementArea();
  current_ = block;
  end_ = block->end;
  writeTerminator(end_);
  return block;
}

// The payload must hold at least one element, because the new block's room is not checked again.
std::byte* BlockList::allocateInNewBlock() {
  CaptureBlock* block = addBlock();
  if (!block) return nullptr;
  pos_ = block->elements() + stride_;
  lastSize_ = stride_;
  return block->elements();
}

std::byte* BlockList::allocateAligned(size_t size, size_t alignment) {
  std::byte* from = pos_;
  std::byte* start = from ? AlignPointerUp(from, alignment) : nullptr;
  // The comparison with `end_` comes before the subtraction, which would turn a negative distance
  // into a huge unsigned one.
  if (!start || start > end_ || static_cast<size_t>(end_ - start) < size) {
    // Adding the whole alignment covers the worst padding. The larger payload stays in force for
    // later blocks.
    if (payload_ < size + alignment) {
      payload_ = size + alignment;
      recomputeBlockSize();
    }
    if (!addBlock()) return nullptr;
    from = current_->elements();
    start = AlignPointerUp(from, alignment);
  }
  // The padding counts as part of the range, so that a seal with `dropLast` takes it back too:
  // from offset 20, 10 bytes aligned to 16 start at 32, `lastSize_` is 22, and the drop returns to
  // 20.
  lastSize_ = size + static_cast<size_t>(start - from);
  pos_ = start + size;
  return start;
}

void BlockList::freeBlock(CaptureBlock* block) {
  CountPoolBytes(-static_cast<ptrdiff_t>(block->size));
  heap_->free(block);
}

// When the current block goes, the previous one becomes current with no room left, so the next
// allocation makes a new block instead of writing over its terminator.
void BlockList::unlinkBlock(CaptureBlock* block) {
  (block->previous ? block->previous->next : first_) = block->next;
  if (block->next) block->next->previous = block->previous;
  if (current_ == block) {
    current_ = block->previous;
    pos_ = end_ = current_ ? current_->end : nullptr;
  }
  freeBlock(block);
}

// Uses the first block's own `limit`, not `payload_`, which may have changed since that block was
// made.
void BlockList::rewind() {
  if (!first_) return;
  while (first_->next) unlinkBlock(first_->next);
  current_ = first_;
  first_->end = first_->limit;
  end_ = first_->end;
  pos_ = first_->elements();
  lastSize_ = 0;
  writeTerminator(end_);
}

// With a stride of 32 and three elements, `dropLast` moves the end from 96 to 64 and the
// terminator goes there. If that empties the block, the previous one is already cut at its last
// element. No room remains after a seal, so the next element opens a new block.
void BlockList::seal(bool dropLast) {
  if (!current_) return;
  if (dropLast && pos_ > current_->elements()) pos_ -= stride_ ? stride_ : lastSize_;
  current_->end = pos_;
  if (pos_ == current_->elements()) {
    unlinkBlock(current_);
    if (!current_) return;
  }
  end_ = current_->end;
  pos_ = end_;
  writeTerminator(pos_);
}

// Works back from the last block. A position that no block holds in this sense frees them all,
// while the heap and the terminator copy stay.
void BlockList::truncate(std::byte* position) {
  while (current_ && !(position > current_->elements() && position <= current_->end)) unlinkBlock(current_);
  if (!current_) return;
  pos_ = position;
  seal();
}

CaptureBlock* BlockList::blockHolding(const void* position, CaptureBlock* hint) const {
  if (!hint) hint = current_;
  for (CaptureBlock* block = hint; block; block = block->next)
    if (block->holds(position)) return block;
  for (CaptureBlock* block = hint ? hint->previous : nullptr; block; block = block->previous)
    if (block->holds(position)) return block;
  return nullptr;
}

// Frees block by block before dropping the heap, since the pool total falls only through
// `freeBlock`. Stride and payload survive, and the block size is worked out again without the
// terminator.
void BlockList::release() {
  DropElementCopy(terminator_, stride_);
  while (first_) {
    CaptureBlock* next = first_->next;
    freeBlock(first_);
    first_ = next;
  }
  heap_.reset();
  current_ = nullptr;
  pos_ = end_ = nullptr;
  lastSize_ = 0;
  recomputeBlockSize();
}

// The heaps must move with the blocks, since a block is freed through the heap its list holds. The
// pool total is unaffected.
void BlockList::swap(BlockList& other) noexcept {
  std::swap(heap_, other.heap_);
  std::swap(heapLimit_, other.heapLimit_);
  std::swap(stride_, other.stride_);
  std::swap(lastSize_, other.lastSize_);
  std::swap(payload_, other.payload_);
  std::swap(blockSize_, other.blockSize_);
  std::swap(first_, other.first_);
  std::swap(current_, other.current_);
  std::swap(pos_, other.pos_);
  std::swap(end_, other.end_);
  std::swap(terminator_, other.terminator_);
}

void PairedBlockList::swap(PairedBlockList& other) noexcept {
  BlockList::swap(other);
  std::swap(sideOffset_, other.sideOffset_);
  std::swap(sideTerminator_, other.sideTerminator_);
}

PairedBlockList::~PairedBlockList() { PairedBlockList::release(); }

// A block is laid out as head, elements, terminator, companions, side terminator. With a payload
// of 4096, a stride of 32 and both terminators, the element at 64 has its companion at 64 + 4128 =
// 4192. Companions are found through the current offset, even in older blocks, so payload and
// terminator must be settled before the first block is made.
void PairedBlockList::recomputeBlockSize() {
  sideOffset_ = payload_ + (terminator_ ? stride_ : 0);
  blockSize_ = sizeof(CaptureBlock) + sideOffset_ + payload_ + (sideTerminator_ ? stride_ : 0);
}

bool PairedBlockList::setSideTerminator(const void* element) {
  if (!KeepElementCopy(sideTerminator_, element, stride_)) return false;
  recomputeBlockSize();
  return true;
}

void PairedBlockList::writeSideTerminator(std::byte* at) const {
  if (sideTerminator_) std::memcpy(at + sideOffset_, sideTerminator_, stride_);
}

CaptureBlock* PairedBlockList::addBlock() {
  // Must come before the base call, after which `current_` is the new block. If no block can be
  // had, the next companion simply overwrites this copy.
  if (current_) writeSideTerminator(pos_);
  CaptureBlock* block = BlockList::addBlock();
  if (block) writeSideTerminator(end_);
  return block;
}

// `seal` is not virtual and knows nothing of companions, so sealing or truncating through the base
// leaves the side terminator unwritten.
void PairedBlockList::sealPaired(bool dropLast) {
  seal(dropLast);
  if (current_) writeSideTerminator(pos_);
}

void PairedBlockList::release() {
  DropElementCopy(sideTerminator_, stride_);
  BlockList::release();
}

ReserveArea::~ReserveArea() { release(); }

void ReserveArea::configure(size_t payload) { payload_ = payload; }

CaptureBlock* ReserveArea::addBlock() {
  CaptureBlock* block = NewBlock(heap_, heapLimit_, sizeof(CaptureBlock) + payload_);
  if (!block) return nullptr;
  if (current_) {
    // What was reserved at the high end of the old block stays where it is, reached through the records.
    current_->end = low_;
    block->previous = current_;
    current_->next = block;
  } else {
    first_ = block;
  }
  current_ = block;
  block->end = block->limit = block->elements() + payload_;
  low_ = block->elements();
  high_ = areaEnd_ = block->end;
  return block;
}

// The size check keeps `high - highSize` from falling below the low range, and the last check
// covers the downward rounding. With low at 8 and high at 100, 40 bytes aligned to 16 take 16 to
// 56, 24 bytes aligned to 8 start at 72, and 16 bytes stay free.
ReserveArea::Reservation ReserveArea::reserve(size_t lowSize, size_t lowAlign, size_t highSize, size_t highAlign) {
  const auto fits = [&](std::byte* low, std::byte* high) {
    if (!low || high < low) return false;
    std::byte* lowStart = AlignPointerUp(low, lowAlign);
    if (lowStart > high || static_cast<size_t>(high - lowStart) < lowSize + highSize) return false;
    return AlignPointerDown(high - highSize, highAlign) >= lowStart + lowSize;
  };
  if (!fits(low_, high_)) {
    const size_t needed = lowSize + lowAlign + highSize + highAlign;
    if (payload_ < needed) payload_ = needed;
    if (!addBlock()) return {};
  }
  Reservation reservation;
  reservation.low = AlignPointerUp(low_, lowAlign);
  reservation.high = AlignPointerDown(high_ - highSize, highAlign);
  low_ = reservation.low + lowSize;
  high_ = reservation.high;
  reservation.freeBytes = static_cast<size_t>(high_ - low_);
  return reservation;
}

// Closes the gap between the two ends, so later reservations go to a new block. Ranges at the high
// end stay readable beyond `end`, unless nothing was taken at the low end: then the block goes
// with them.
void ReserveArea::cutAtLow() {
  if (!current_) return;
  current_->end = low_;
  if (low_ == current_->elements()) {
    unlinkBlock(current_);
    return;
  }
  high_ = areaEnd_ = low_;
}

void ReserveArea::rewind() {
  if (!first_) return;
  while (first_->next) unlinkBlock(first_->next);
  current_ = first_;
  first_->end = first_->limit;
  low_ = first_->elements();
  high_ = areaEnd_ = first_->end;
}

void ReserveArea::freeBlock(CaptureBlock* block) {
  CountPoolBytes(-static_cast<ptrdiff_t>(block->size));
  heap_->free(block);
}

void ReserveArea::unlinkBlock(CaptureBlock* block) {
  (block->previous ? block->previous->next : first_) = block->next;
  if (block->next) block->next->previous = block->previous;
  if (current_ == block) {
    current_ = block->previous;
    // Both ends meet at the cut, so nothing new can land on the entries still held higher up in
    // that block.
    low_ = high_ = areaEnd_ = current_ ? current_->end : nullptr;
  }
  freeBlock(block);
}

void ReserveArea::release() {
  while (first_) {
    CaptureBlock* next = first_->next;
    freeBlock(first_);
    first_ = next;
  }
  heap_.reset();
  current_ = nullptr;
  low_ = high_ = areaEnd_ = nullptr;
}

}  // namespace vek::capture
