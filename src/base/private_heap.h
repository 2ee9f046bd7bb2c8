#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vek {

/// A heap of its own for one owner's records: whatever is still allocated goes when the heap does. Blocks are aligned
/// for any type. Not thread-safe; its owner serialises the calls.
class PrivateHeap {
 public:
  /// With `maximumBytes` 0 the heap grows as long as the system gives memory.
  explicit PrivateHeap(size_t maximumBytes = 0) : maximumBytes_(maximumBytes) {}
  PrivateHeap(const PrivateHeap&) = delete;
  PrivateHeap& operator=(const PrivateHeap&) = delete;
  ~PrivateHeap();

  /// Null when the heap or the system has no room.
  void* allocate(size_t size);
  /// Keeps the contents up to the smaller size. A null or empty block takes a fresh one, a size of 0 frees the block,
  /// and both give `kEmptyBlock`. On failure the old block stays as it was and the result is null.
  void* reallocate(void* block, size_t size);
  /// Null and `kEmptyBlock` are ignored.
  void free(void* block);

  /// May be read on any thread, as a measure of how much the owner keeps.
  size_t bytesInUse() const { return bytesInUse_.load(std::memory_order_relaxed); }
  /// Changes the limit for later allocations; what is allocated stays. 0 takes the limit away.
  void setMaximumBytes(size_t maximumBytes) { maximumBytes_ = maximumBytes; }

  /// Stands for an allocation of no bytes: never null, never freed.
  static void* const kEmptyBlock;

 private:
  struct alignas(alignof(std::max_align_t)) Header {
    Header* previous;
    Header* next;
    size_t size;
  };

  static Header* HeaderOf(void* block) { return static_cast<Header*>(block) - 1; }
  bool hasRoomFor(size_t oldSize, size_t newSize) const;
  void link(Header* header);
  void unlink(Header* header);

  size_t maximumBytes_;
  /// Written by the owner alone, so a plain store suffices.
  std::atomic<size_t> bytesInUse_ = 0;
  Header* newest_ = nullptr;
};

}  // namespace vek
