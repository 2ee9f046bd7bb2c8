#pragma once

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace vek::sc {

class HostMemory;

/// A bump allocator over host memory that is released as a whole. Destructors never run, so an
/// object in an arena may own nothing but arena memory.
class CompilerArena {
 public:
  static constexpr size_t kChunkBytes = 32 * 1024;

  explicit CompilerArena(const HostMemory& host) : host_(host) {}
  CompilerArena(const CompilerArena&) = delete;
  CompilerArena& operator=(const CompilerArena&) = delete;
  ~CompilerArena() { release(); }

  void* allocate(size_t bytes, size_t alignment);
  /// Takes the block back if it is the most recent one and reclaiming is on.
  void free(void* block);
  void release();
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
  };

  const HostMemory& host_;
  Chunk* chunks_ = nullptr;
  std::byte* next_ = nullptr;
  std::byte* end_ = nullptr;
  std::byte* mostRecent_ = nullptr;
  int chunkCount_ = 0;
  bool reclaim_ = true;
};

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
