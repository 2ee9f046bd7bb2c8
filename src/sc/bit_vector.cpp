/*
 * Keeps a set of small numbers as 64-bit words in arena memory. The constructor and every resize
 * mask the last word, so bits past the size stay zero and whole-word work such as orWith needs no
 * bounds check.
 */
#include "sc/bit_vector.h"

#include <algorithm>

namespace vek::sc {
namespace {

size_t WordsFor(int bits) { return (static_cast<size_t>(bits) + 63) / 64; }

}  // namespace

ArenaBitVector::ArenaBitVector(CompilerArena& arena, int size, bool value)
    : words_(WordsFor(size), value ? ~uint64_t{0} : 0, arena), size_(size) {
  clearTail();
}

void ArenaBitVector::clearTail() {
  // With a size of 70 the last word keeps 70 % 64 = 6 bits, a mask of 0x3F. Multiples of 64 are
  // skipped, which also keeps an empty vector from reaching back().
  if (size_ % 64) words_.back() &= (uint64_t{1} << size_ % 64) - 1;
}

void ArenaBitVector::resize(int size) {
  words_.resize(WordsFor(size));
  size_ = size;
  clearTail();
}

void ArenaBitVector::set(int bit) {
  if (bit >= size_) resize(bit + 1);
  words_[bit / 64] |= uint64_t{1} << bit % 64;
}

void ArenaBitVector::clear(int bit) {
  if (bit >= 0 && bit < size_) words_[bit / 64] &= ~(uint64_t{1} << bit % 64);
}

void ArenaBitVector::clearAll() { std::fill(words_.begin(), words_.end(), 0); }

bool ArenaBitVector::orWith(const ArenaBitVector& other) {
  uint64_t added = 0;
  for (size_t w = 0; w < words_.size(); ++w) {
    added |= other.words_[w] & ~words_[w];
    words_[w] |= other.words_[w];
  }
  return added != 0;
}

int ArenaBitVector::findClearRun(int length) const {
  int run = 0;
  for (int bit = 0; bit < size_; ++bit) {
    if (length == 0) return bit;
    run = test(bit) ? 0 : run + 1;
    if (run == length) return bit - length + 1;
  }
  return -1;
}

int ArenaBitVector::takeFirstClear() {
  const int clear = findClearRun(1);
  // In a full vector the size itself is the lowest clear number, and set() then grows the vector
  // by one.
  const int bit = clear < 0 ? size_ : clear;
  set(bit);
  return bit;
}

}  // namespace vek::sc
