/*
 * Wraps one unsigned word in a typed set, so that flags of different enums cannot be mixed. The
 * operators build their results through `fromBits`, and the compound forms are written with the
 * plain ones.
 */
#pragma once

#include <type_traits>

namespace vek {

/// A set of the enumerators of `Enum`, whose values are masks (`Depth = 1 << 3`), not bit numbers.
template <class Enum>
class Flags {
 public:
  using Word = std::make_unsigned_t<std::underlying_type_t<Enum>>;

  constexpr Flags() = default;
  // Implicit, so that a lone enumerator serves wherever a set is taken, as `b` does in the
  // `VEK_FLAGS` operator.
  constexpr Flags(Enum flag) : bits_(static_cast<Word>(flag)) {}
  static constexpr Flags fromBits(Word bits) { return static_cast<Enum>(bits); }

  constexpr Word bits() const { return bits_; }
  constexpr bool any() const { return bits_ != 0; }
  constexpr bool none() const { return bits_ == 0; }
  constexpr bool any(Flags flags) const { return (bits_ & flags.bits_) != 0; }
  // With bits 0b0101 and `flags` 0b0110, `any` is true through 0b0100 and `all` is false. For
  // empty `flags`, `any` is false and `all` is true.
  constexpr bool all(Flags flags) const { return (bits_ & flags.bits_) == flags.bits_; }
  constexpr explicit operator bool() const { return any(); }

  constexpr void set(Flags flags) { bits_ |= flags.bits_; }
  constexpr void set(Flags flags, bool on) { on ? set(flags) : clear(flags); }
  // `~` promotes a narrow word to int, so the cast brings it back to the width of `Word`.
  constexpr void clear(Flags flags) { bits_ &= static_cast<Word>(~flags.bits_); }
  constexpr void clear() { bits_ = 0; }
  /// Clears `flags` and says whether any of them was set.
  constexpr bool take(Flags flags) {
    // Must be read before the clear, which removes the answer.
    const bool was = any(flags);
    clear(flags);
    return was;
  }

  // Also sets the bits that no enumerator names, so the result suits masking with `&` better than
  // a test with `any()`.
  constexpr Flags operator~() const { return fromBits(static_cast<Word>(~bits_)); }
  constexpr Flags& operator|=(Flags flags) { return *this = *this | flags; }
  constexpr Flags& operator&=(Flags flags) { return *this = *this & flags; }
  friend constexpr Flags operator|(Flags a, Flags b) { return fromBits(a.bits_ | b.bits_); }
  friend constexpr Flags operator&(Flags a, Flags b) { return fromBits(a.bits_ & b.bits_); }
  friend constexpr Flags operator^(Flags a, Flags b) { return fromBits(a.bits_ ^ b.bits_); }
  friend constexpr bool operator==(Flags, Flags) = default;

 private:
  Word bits_ = 0;
};

}  // namespace vek

/// Lets `Enum::A | Enum::B` be written. Goes after the enum, in its namespace.
#define VEK_FLAGS(Enum)                                                                                         \
  [[maybe_unused]] constexpr ::vek::Flags<Enum> operator|(Enum a, Enum b) { return ::vek::Flags<Enum>(a) | b; } \
  static_assert(std::is_enum_v<Enum>)
