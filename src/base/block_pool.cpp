/*
 * Hands out memory from a private heap in slots of fixed size classes, with a general allocator
 * for sizes that fit none. A header before each pointer names its owner, which is how freeing and
 * trimming find the class without being told a size. Each class lists its blocks newest first and
 * remembers a current one to try before searching. An emptied block returns to the heap unless it
 * is the last in the list. Initialisation must succeed before use, the heap must outlive the pool,
 * and no lock is taken here.
 */
#include "base/block_pool.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vek {
namespace {

/// A slot's header is a whole alignment unit, so that the caller's bytes are aligned for any type.
constexpr size_t kHeaderBytes = alignof(std::max_align_t);
/// Blocks grow only while their slots stay within this.
constexpr uint64_t kLargestBlockBytes = 0x100000;
/// Above this, a slot counts as large: its blocks start smaller, and trimming may move it.
constexpr uint32_t kSmallSlotBytes = 256;
constexpr uint32_t kGeneralNominalSize = 512, kGeneralNominalCapacity = 1024;

uint32_t FirstCapacity(uint32_t slotSize) { return slotSize > kSmallSlotBytes ? 16 : 1024; }

// The slot size is rounded up to whole header units, so every header and payload stays aligned.
// With 16-byte units, a 20-byte slot takes 16 + 32 = 48 bytes.
size_t SlotStride(uint32_t slotSize) {
  return kHeaderBytes + (size_t{slotSize} + kHeaderBytes - 1) / kHeaderBytes * kHeaderBytes;
}

}  // namespace

/// What a slot's header names: a block of equal slots, or the allocator of the sizes without a class.
class BlockPool::Owner {
 public:
  // The payload starts right after this struct, and HeaderOf steps back by its size. Sizes are
  // computed with kHeaderBytes, so the struct must not outgrow one unit.
  struct alignas(kHeaderBytes) SlotHeader {
    /// While the slot is handed out.
    Owner* owner;
    /// While it is on its block's free list.
    SlotHeader* nextFree;
  };

  Owner(PrivateHeap& heap, uint32_t slotSize, uint32_t classIndex)
      : slotSize(slotSize), classIndex(classIndex), heap_(heap) {}
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;
  virtual ~Owner() = default;

  virtual void* allocate(size_t size) = 0;
  virtual void* reallocate(void* pointer, size_t size) = 0;
  virtual void free(void* pointer) = 0;
  virtual bool isFull() const = 0;
  virtual bool isEmpty() const = 0;

  static SlotHeader* HeaderOf(void* pointer) { return static_cast<SlotHeader*>(pointer) - 1; }

  Owner* next = nullptr;
  Owner* previous = nullptr;
  const uint32_t slotSize;
  const uint32_t classIndex;

 protected:
  void* handOut(SlotHeader* header) {
    header->owner = this;
    return header + 1;
  }

  PrivateHeap& heap_;
};

// Slots come from the free list first, then from the untouched tail between bump_ and end_.
// freeCount_ covers both, so a fresh block need not thread all its slots onto a list.
class BlockPool::SlotBlock final : public BlockPool::Owner {
 public:
  /// Full from the start when the heap has no room for the slots.
  SlotBlock(PrivateHeap& heap, uint32_t slotSize, uint32_t capacity, uint32_t classIndex)
      : Owner(heap, slotSize, classIndex), capacity_(capacity) {
    const size_t bytes = size_t{capacity} * SlotStride(slotSize);
    memory_ = bytes != 0 ? static_cast<std::byte*>(heap.allocate(bytes)) : nullptr;
    if (!memory_) return;
    bump_ = memory_;
    end_ = memory_ + bytes;
    freeCount_ = capacity;
  }
  ~SlotBlock() override { heap_.free(memory_); }

  void* allocate(size_t) override {
    if (SlotHeader* slot = freeList_) {
      freeList_ = slot->nextFree;
      --freeCount_;
      return handOut(slot);
    }
    if (freeCount_ == 0 || bump_ == end_) return nullptr;
    auto* slot = reinterpret_cast<SlotHeader*>(std::exchange(bump_, bump_ + SlotStride(slotSize)));
    --freeCount_;
    return handOut(slot);
  }
  void* reallocate(void* pointer, size_t) override { return pointer; }
  void free(void* pointer) override {
    SlotHeader* slot = HeaderOf(pointer);
    // The latest freed slot is the next one handed out.
    slot->nextFree = std::exchange(freeList_, slot);
    ++freeCount_;
  }
  bool isFull() const override { return freeCount_ == 0; }
  bool isEmpty() const override { return freeCount_ == capacity_; }

 private:
  uint32_t capacity_;
  uint32_t freeCount_ = 0;
  std::byte* memory_;
  std::byte* bump_ = nullptr;
  std::byte* end_ = nullptr;
  SlotHeader* freeList_ = nullptr;
};

// Passes each request straight to the heap, with a header added. It reports itself neither full
// nor empty, so the pool never looks past it or destroys it when a pointer is freed.
class BlockPool::GeneralAllocator final : public BlockPool::Owner {
 public:
  GeneralAllocator(PrivateHeap& heap, uint32_t classIndex) : Owner(heap, kGeneralNominalSize, classIndex) {}

  void* allocate(size_t size) override {
    // Adding the header to a larger size would wrap around and yield a tiny block.
    if (size > SIZE_MAX - kHeaderBytes) return nullptr;
    void* block = heap_.allocate(kHeaderBytes + size);
    return block ? handOut(static_cast<SlotHeader*>(block)) : nullptr;
  }
  void* reallocate(void* pointer, size_t size) override {
    if (size > SIZE_MAX - kHeaderBytes) return pointer;
    void* block = heap_.reallocate(HeaderOf(pointer), kHeaderBytes + size);
    // When the heap cannot reallocate, the caller keeps the old pointer.
    return block ? handOut(static_cast<SlotHeader*>(block)) : pointer;
  }
  void free(void* pointer) override { heap_.free(HeaderOf(pointer)); }
  bool isFull() const override { return false; }
  bool isEmpty() const override { return false; }
};

BlockPool::~BlockPool() {
  for (Class& sizeClass : classes_) {
    while (Owner* owner = sizeClass.first) {
      sizeClass.first = owner->next;
      destroyBlock(owner);
    }
  }
}

// The first exactCount sizes serve only requests of exactly that size; the rest serve anything
// that fits. One more class, always last, is the general one. On failure the blocks made so far
// stay listed for the destructor to release.
bool BlockPool::init(uint32_t exactCount, std::span<const uint32_t> sizes) {
  exactCount_ = exactCount;
  classes_.assign(sizes.size() + 1, {});
  for (uint32_t index = 0; index < sizes.size(); ++index) {
    Class& sizeClass = classes_[index];
    sizeClass.size = sizes[index];
    sizeClass.nextCapacity = FirstCapacity(sizes[index]);
    while (sizeClass.nextCapacity > 1 && uint64_t{sizeClass.nextCapacity} * sizes[index] > kLargestBlockBytes)
      sizeClass.nextCapacity /= 2;
  }
  Class& general = classes_.back();
  general.size = kGeneralNominalSize;
  general.nextCapacity = kGeneralNominalCapacity;

  for (uint32_t index = 0; index < sizes.size(); ++index) {
    SlotBlock* block = makeBlock(index, classes_[index].nextCapacity);
    if (!block) return false;
    classes_[index].first = classes_[index].current = block;
    if (block->isFull()) return false;
  }
  void* record = heap_.allocate(sizeof(GeneralAllocator));
  if (!record) return false;
  general.first = general.current = new (record) GeneralAllocator(heap_, classCount() - 1);
  return true;
}

// The first fitting limit wins, so the sizes after the exact ones should ascend for the tightest
// fit. A size above every limit falls to the general class.
BlockPool::SizeClass BlockPool::classify(size_t size) const {
  const uint32_t limits = classCount() - 1;
  for (uint32_t index = 0; index < std::min(exactCount_, limits); ++index)
    if (classes_[index].size == size) return {index, classes_[index].size};
  for (uint32_t index = exactCount_; index < limits; ++index)
    if (size <= classes_[index].size) return {index, classes_[index].size};
  return {limits, classes_[limits].size};
}

void* BlockPool::allocate(size_t size) {
  if (classes_.empty()) return nullptr;
  const SizeClass found = classify(size);
  Class& sizeClass = classes_[found.index];
  if (!sizeClass.current || sizeClass.current->isFull()) {
    Owner* open = sizeClass.first;
    while (open && open->isFull()) open = open->next;
    if (!open) {
      if (found.index == classCount() - 1) return nullptr;
      // Each new block doubles the last capacity while the slots, headers not counted, fit the
      // limit. For 64-byte slots that goes from 1024 to 2048 and ends at 16384, exactly 0x100000
      // bytes.
      if (uint64_t{sizeClass.nextCapacity} * 2 * found.size <= kLargestBlockBytes) sizeClass.nextCapacity *= 2;
      SlotBlock* block = makeBlock(found.index, sizeClass.nextCapacity);
      // A block that is full from birth got no memory for its slots, so half the capacity is
      // tried, down to a single slot.
      while (block && block->isFull() && sizeClass.nextCapacity != 1) {
        destroyBlock(block);
        sizeClass.nextCapacity /= 2;
        block = makeBlock(found.index, sizeClass.nextCapacity);
      }
      if (!block) return nullptr;
      if (block->isFull()) {
        destroyBlock(block);
        return nullptr;
      }
      // New blocks go to the front, which leaves the oldest at the end, where free recognises it
      // by its missing successor.
      block->next = sizeClass.first;
      if (sizeClass.first) sizeClass.first->previous = block;
      sizeClass.first = open = block;
    }
    sizeClass.current = open;
  }
  return sizeClass.current->allocate(size);
}

void BlockPool::free(void* pointer) {
  if (!pointer) return;
  Owner* owner = OwnerOf(pointer);
  Class& sizeClass = classes_[owner->classIndex];
  owner->free(pointer);
  // The oldest block of a class stays, so that a class never starts from nothing again.
  if (owner->isEmpty() && owner->next) {
    unlink(sizeClass, owner);
    const uint32_t first = FirstCapacity(sizeClass.size);
    while (sizeClass.nextCapacity > first) sizeClass.nextCapacity /= 2;
    destroyBlock(owner);
  } else {
    // This block now has a free slot, so the next allocation of the class goes straight to it.
    sizeClass.current = owner;
  }
}

// Returns the pointer to use from now on, which may differ from the one passed in. A move copies
// size bytes from the old slot, so size must not exceed what the caller was given.
void* BlockPool::trim(void* pointer, size_t size) {
  if (!pointer) return pointer;
  Owner* owner = OwnerOf(pointer);
  if (owner->slotSize <= kSmallSlotBytes) return pointer;
  // Within its class a slot stays where it is, and the general class reallocates.
  const bool general = owner->classIndex == classCount() - 1;
  if (classify(size).index == owner->classIndex || (!general && size > owner->slotSize))
    return owner->reallocate(pointer, size);
  void* moved = allocate(size);
  // Without room for the smaller slot, the old one simply stays valid.
  if (!moved) return pointer;
  std::memcpy(moved, pointer, size);
  free(pointer);
  return moved;
}

size_t BlockPool::blockCount(uint32_t classIndex) const {
  size_t count = 0;
  for (const Owner* owner = classes_[classIndex].first; owner; owner = owner->next) ++count;
  return count;
}

BlockPool::SlotBlock* BlockPool::makeBlock(uint32_t classIndex, uint32_t capacity) {
  void* record = heap_.allocate(sizeof(SlotBlock));
  return record ? new (record) SlotBlock(heap_, classes_[classIndex].size, capacity, classIndex) : nullptr;
}

// Two heap allocations are released: the destructor gives back a block's slots, then the record
// itself goes. The order matters because the destructor still reads the record.
void BlockPool::destroyBlock(Owner* owner) {
  owner->~Owner();
  heap_.free(owner);
}

void BlockPool::unlink(Class& sizeClass, Owner* owner) {
  // The successor may be full or absent; allocate checks for both before using the current block.
  if (sizeClass.current == owner) sizeClass.current = owner->next;
  if (owner->previous) {
    owner->previous->next = owner->next;
  } else {
    sizeClass.first = owner->next;
  }
  if (owner->next) owner->next->previous = owner->previous;
}

BlockPool::Owner* BlockPool::OwnerOf(void* pointer) { return Owner::HeaderOf(pointer)->owner; }

}  // namespace vek
