#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vek {

template <class Enum>
constexpr auto ToUnderlying(Enum value) {
  return static_cast<std::underlying_type_t<Enum>>(value);
}

/// The lowest `width` bits set; `width` may be 32.
constexpr uint32_t LowMask(unsigned width) { return static_cast<uint32_t>((uint64_t{1} << width) - 1); }

constexpr uint32_t ExtractBits(uint32_t word, unsigned first, unsigned width) {
  return (word >> first) & LowMask(width);
}

constexpr uint32_t InsertBits(uint32_t word, unsigned first, unsigned width, uint32_t value) {
  const uint32_t mask = LowMask(width) << first;
  return (word & ~mask) | ((value << first) & mask);
}

constexpr int32_t SignExtend(uint32_t value, unsigned width) {
  return static_cast<int32_t>(value << (32 - width)) >> (32 - width);
}

/// A named run of bits in a 32-bit word that holds a `T`.
template <unsigned First, unsigned Width, class T = uint32_t>
struct BitField {
  static_assert(First + Width <= 32);
  static constexpr uint32_t kMask = LowMask(Width) << First;

  static constexpr T get(uint32_t word) { return static_cast<T>(ExtractBits(word, First, Width)); }
  static constexpr uint32_t encode(T value) { return (static_cast<uint32_t>(value) << First) & kMask; }
  static constexpr void set(uint32_t& word, T value) { word = (word & ~kMask) | encode(value); }
};

template <class T>
constexpr T DivideRoundingUp(T value, std::type_identity_t<T> divisor) {
  return (value + divisor - 1) / divisor;
}

/// `alignment` need not be a power of two.
template <class T>
constexpr T AlignUp(T value, std::type_identity_t<T> alignment) {
  return DivideRoundingUp(value, alignment) * alignment;
}

template <class T>
constexpr T AlignDown(T value, std::type_identity_t<T> alignment) {
  return value / alignment * alignment;
}

/// Both give 0 for 0.
constexpr unsigned FloorLog2(uint64_t value) { return value ? static_cast<unsigned>(std::bit_width(value)) - 1 : 0; }
constexpr unsigned CeilLog2(uint64_t value) { return value ? static_cast<unsigned>(std::bit_width(value - 1)) : 0; }

/// The numbers of the bits set in a mask, lowest first: `for (unsigned unit : SetBits(enabledUnits))`.
class SetBits {
 public:
  constexpr explicit SetBits(uint64_t mask) : mask_(mask) {}

  constexpr SetBits begin() const { return *this; }
  constexpr SetBits end() const { return SetBits(0); }
  constexpr unsigned operator*() const { return static_cast<unsigned>(std::countr_zero(mask_)); }
  constexpr void operator++() { mask_ &= mask_ - 1; }
  constexpr bool operator==(const SetBits&) const = default;

 private:
  uint64_t mask_;
};

/// Access to memory of any alignment and any declared type.
template <class T>
T LoadUnaligned(const void* from) {
  T value;
  std::memcpy(&value, from, sizeof value);
  return value;
}

template <class T>
void StoreUnaligned(void* to, const T& value) {
  std::memcpy(to, &value, sizeof value);
}

}  // namespace vek
