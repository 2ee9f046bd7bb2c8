#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include "base/assert.h"
#include "sc/arena.h"

namespace vek::sc {

/// A list in the arena that grows by chunks of a few kilobytes and never moves what it holds. Value numbering keeps
/// a record, an entry or a table slot for every channel of a long program: a vector that doubles would leave each
/// old copy behind in the arena, about as much again as it holds, and a program of a megabyte would touch all of it.
/// The addresses of elements stay good for as long as the list holds them.
template <class T>
class ChunkedList {
  static_assert(std::is_trivially_destructible_v<T>);

 public:
  explicit ChunkedList(CompilerArena& arena) : arena_(&arena), chunks_(arena) {}
  ChunkedList(const ChunkedList&) = delete;
  ChunkedList& operator=(const ChunkedList&) = delete;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  T& operator[](size_t at) {
    VEK_ASSERT(at < size_);
    return chunks_[at >> kShift][at & kMask];
  }
  const T& operator[](size_t at) const {
    VEK_ASSERT(at < size_);
    return chunks_[at >> kShift][at & kMask];
  }
  T& back() { return (*this)[size_ - 1]; }
  const T& back() const { return (*this)[size_ - 1]; }

  template <class... Args>
  T& emplace_back(Args&&... args) {
    T* slot = slotAt(size_);
    ++size_;
    return *new (slot) T{std::forward<Args>(args)...};
  }
  void push_back(const T& value) { emplace_back(value); }
  /// The chunk stays, for what is pushed next.
  void pop_back() {
    VEK_ASSERT(size_ > 0);
    --size_;
  }
  /// Grows to `count` elements, the new ones copies of `fill`.
  void resize(size_t count, const T& fill) {
    while (size_ < count) emplace_back(fill);
  }

 private:
  /// A chunk of about 4 KB, a power of two of elements.
  static constexpr int kShift = [] {
    int shift = 4;
    while ((sizeof(T) << (shift + 1)) <= 4096) ++shift;
    return shift;
  }();
  static constexpr size_t kPerChunk = size_t{1} << kShift;
  static constexpr size_t kMask = kPerChunk - 1;

  T* slotAt(size_t at) {
    const size_t chunk = at >> kShift;
    if (chunk == chunks_.size())
      chunks_.push_back(static_cast<T*>(arena_->allocate(kPerChunk * sizeof(T), alignof(T))));
    return chunks_[chunk] + (at & kMask);
  }

  CompilerArena* arena_;
  ArenaVector<T*> chunks_;
  size_t size_ = 0;
};

}  // namespace vek::sc
