#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/private_heap.h"

namespace vek {

/// Many small records of a few sizes, from a `PrivateHeap`. Each listed size has blocks of equal slots; a slot's header
/// names its block, so freeing needs only the pointer. Other sizes come from the heap one by one. Not thread-safe.
///
/// The first `exactCount` sizes serve only requests of exactly that size; the others are ascending limits, and a
/// request takes the first that is not below it.
class BlockPool {
 public:
  struct SizeClass {
    uint32_t index;
    uint32_t size;
  };

  explicit BlockPool(PrivateHeap& heap) : heap_(heap) {}
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;
  /// Gives back every block. What the general class handed out goes with the heap.
  ~BlockPool();

  /// Gives every size a first block. False when the heap could not: the pool then serves what it has.
  bool init(uint32_t exactCount, std::span<const uint32_t> sizes);

  /// Aligned for any type; null when the heap has no room, even for a block of one slot.
  void* allocate(size_t size);
  /// Null is ignored.
  void free(void* pointer);
  /// Cuts an allocation of more than 256 bytes down to `size`, which is not more than it has: it moves when that size
  /// has a class of its own, and keeps its place when the heap cannot serve the move.
  void* trim(void* pointer, size_t size);

  SizeClass classify(size_t size) const;
  /// The slots that the next new block of the class gets; the general class answers its nominal 1024.
  uint32_t nextBlockCapacity(uint32_t classIndex) const { return classes_[classIndex].nextCapacity; }
  size_t blockCount(uint32_t classIndex) const;
  uint32_t classCount() const { return static_cast<uint32_t>(classes_.size()); }

 private:
  class Owner;
  class SlotBlock;
  class GeneralAllocator;

  struct Class {
    Owner* first = nullptr;
    Owner* current = nullptr;
    uint32_t nextCapacity = 0;
    uint32_t size = 0;
  };

  SlotBlock* makeBlock(uint32_t classIndex, uint32_t capacity);
  void destroyBlock(Owner* owner);
  void unlink(Class& sizeClass, Owner* owner);
  static Owner* OwnerOf(void* pointer);

  PrivateHeap& heap_;
  std::vector<Class> classes_;
  uint32_t exactCount_ = 0;
};

}  // namespace vek
