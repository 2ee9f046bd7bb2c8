#pragma once

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace vek::sc {

class HostMemory;

/// A bump allocator over host memory that is released as a whole. Destructors never run, so an
/// object in an arena may own nothing but arena memory.
///
/// A block that its owner is done with can be handed out again for a later request of its size. It is
/// offered in two steps, since whoever drops an object may still read it until its work is finished:
/// `recycleLater` notes the block, and `recycleNoted` makes the noted blocks that are still free
/// available, lowest address first, so that objects made in order fill the gaps in order.
class CompilerArena {
 public:
  static constexpr size_t kChunkBytes = 32 * 1024;

  explicit CompilerArena(const HostMemory& host) : host_(host) {}
  CompilerArena(const CompilerArena&) = delete;
  CompilerArena& operator=(const CompilerArena&) = delete;
  ~CompilerArena() { release(); }

  void* allocate(size_t bytes, size_t alignment);
  /// The same from the end of the arena, never a spare block, so that blocks taken in turn lie in that order.
  void* allocateFresh(size_t bytes, size_t alignment);
  /// Takes the block back if it is the most recent one and reclaiming is on.
  void free(void* block);
  void release();

  /// `block` came from `allocate(bytes, alignment)` with an alignment of at most `alignof(std::max_align_t)`. Unless it
  /// is `certain`, it is asked once more whether it is still free before it is reused. Nothing is reused while
  /// reclaiming is off.
  void recycleLater(void* block, size_t bytes, bool certain = false) {
    if (reclaim_) noted_.push_back({static_cast<std::byte*>(block), bytes, certain});
  }
  /// Makes the noted blocks that are certain, or for which `stillFree(block)` holds, available for reuse. A reused
  /// block reads as zero; in builds with assertions or the address checker a free one is unreadable until then, as no
  /// one may read it.
  template <class StillFree>
  void recycleNoted(StillFree stillFree);
  /// Those available for reuse.
  size_t spareCount() const;
  /// Nobody reads `block` again, whose object was moved elsewhere; like a spare one, it becomes unreadable in builds
  /// with assertions or the address checker.
  void discard(void* block, size_t bytes);

  /// The blocks of host memory that it holds.
  int chunkCount() const { return chunkCount_; }
  void setReclaim(bool on) { reclaim_ = on; }

  template <class T, class... Args>
  T* make(Args&&... args) {
    return new (allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
  }

 private:
  struct alignas(std::max_align_t) Chunk {
    Chunk* previous;
    size_t payload;
  };
  struct Spare {
    std::byte* block;
    size_t bytes;
    bool certain;
  };
  struct SpareList {
    size_t bytes;
    /// By falling address, so that the lowest is taken first.
    std::vector<std::byte*> blocks;
    /// Available too, in the order they were noted. They are sorted into `blocks` only once a pass asks for more than a
    /// few blocks of this size, as a long program drops far more records than the later passes make.
    std::vector<std::byte*> unsorted;
    /// Requests met from `unsorted` by a search since it was last sorted.
    int looks = 0;
  };

  void* reuse(size_t bytes);
  void makeAvailable();
  static std::byte* takeLowest(SpareList& list);
  static void sortUnsorted(SpareList& list);

  const HostMemory& host_;
  Chunk* chunks_ = nullptr;
  std::byte* next_ = nullptr;
  std::byte* end_ = nullptr;
  std::byte* mostRecent_ = nullptr;
  int chunkCount_ = 0;
  bool reclaim_ = true;
  std::vector<Spare> noted_;
  std::vector<SpareList> spare_;
};

template <class StillFree>
void CompilerArena::recycleNoted(StillFree stillFree) {
  if (noted_.empty()) return;
  size_t kept = 0;
  for (const Spare& spare : noted_) {
    if (spare.certain || stillFree(static_cast<void*>(spare.block))) noted_[kept++] = spare;
  }
  noted_.resize(kept);
  makeAvailable();
}

template <class T>
class ArenaAllocator {
 public:
  using value_type = T;

  ArenaAllocator(CompilerArena& arena) : arena_(&arena) {}
  template <class U>
  ArenaAllocator(const ArenaAllocator<U>& other) : arena_(&other.arena()) {}

  T* allocate(size_t count) { return static_cast<T*>(arena_->allocate(count * sizeof(T), alignof(T))); }
  void deallocate(T* block, size_t) { arena_->free(block); }
  CompilerArena& arena() const { return *arena_; }
  bool operator==(const ArenaAllocator&) const = default;

 private:
  CompilerArena* arena_;
};

/// The vector for members of arena objects: `ArenaVector<IRInst*> list(arena);`. A pass's local
/// work lists can be ordinary containers, as errors unwind the stack.
template <class T>
using ArenaVector = std::vector<T, ArenaAllocator<T>>;

}  // namespace vek::sc
