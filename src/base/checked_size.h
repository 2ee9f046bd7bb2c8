#pragma once

#include <concepts>
#include <cstdint>

namespace vek {

/// A byte or element count computed from numbers that the application chose. A negative operand or an overflow makes
/// the result invalid, and it stays so through further arithmetic.
class CheckedSize {
 public:
  constexpr CheckedSize() = default;
  template <std::integral T>
  constexpr CheckedSize(T value) : value_(static_cast<uint64_t>(value)), valid_(value_ <= kLargest) {}

  constexpr bool valid() const { return valid_; }
  /// An invalid size reads as the largest number, which fits nowhere.
  constexpr uint64_t value() const { return valid_ ? value_ : UINT64_MAX; }
  constexpr bool fitsIn(uint64_t capacity) const { return valid_ && value_ <= capacity; }

  constexpr CheckedSize alignedUp(uint64_t alignment) const {
    const CheckedSize padded = *this + (alignment - 1);
    return padded.valid_ ? CheckedSize(padded.value_ / alignment * alignment) : padded;
  }

  friend constexpr CheckedSize operator+(CheckedSize a, CheckedSize b) {
    return a.valid_ && b.valid_ ? a.value_ + b.value_ : UINT64_MAX;
  }
  friend constexpr CheckedSize operator*(CheckedSize a, CheckedSize b) {
    uint64_t product = 0;
    return a.valid_ && b.valid_ && !__builtin_mul_overflow(a.value_, b.value_, &product) ? product : UINT64_MAX;
  }
  constexpr CheckedSize& operator+=(CheckedSize other) { return *this = *this + other; }
  constexpr CheckedSize& operator*=(CheckedSize other) { return *this = *this * other; }

 private:
  static constexpr uint64_t kLargest = INT64_MAX;

  uint64_t value_ = 0;
  bool valid_ = true;
};

}  // namespace vek
