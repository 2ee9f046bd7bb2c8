#pragma once

#include <bit>
#include <cstdint>

#include "sc/arena.h"

namespace vek::sc {

/// A dense set of small numbers. Bits past the size read as clear.
class ArenaBitVector {
 public:
  explicit ArenaBitVector(CompilerArena& arena, int size = 0, bool value = false);

  int size() const { return size_; }
  /// New bits are clear.
  void resize(int size);

  bool test(int bit) const { return bit >= 0 && bit < size_ && (words_[bit / 64] >> bit % 64 & 1); }
  /// Grows the vector to hold the bit.
  void set(int bit);
  void clear(int bit);
  void clearAll();

  /// Adds the bits of a vector of the same size; true when any was new.
  bool orWith(const ArenaBitVector& other);

  /// The start of the first run of `length` clear bits inside the vector, or -1.
  int findClearRun(int length) const;
  /// Sets and returns the lowest clear bit, growing the vector when there is none.
  int takeFirstClear();

  template <class Visit>
  void forEachSet(Visit visit) const {
    for (size_t w = 0; w < words_.size(); ++w) {
      for (uint64_t rest = words_[w]; rest; rest &= rest - 1) visit(static_cast<int>(w * 64) + std::countr_zero(rest));
    }
  }

 private:
  void clearTail();

  ArenaVector<uint64_t> words_;
  int size_;
};

}  // namespace vek::sc
