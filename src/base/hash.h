#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace vek {

/// A 64-bit hash that is built up word by word. Every bit of every word reaches every bit of the result, so data that
/// differs anywhere, in any one word or in the order of the words, hashes differently but by chance. Whoever compares a
/// hash with one made earlier must add the same words in the same order from the same seed.
class Hash64 {
 public:
  constexpr explicit Hash64(uint64_t seed = 0) : state_(seed) {}

  constexpr Hash64& add(uint64_t word) {
    state_ = std::rotl((state_ ^ word) * kMultiplier, 29) * kSecondMultiplier;
    return *this;
  }
  /// The words of a range: its bytes eight at a time in address order, then a last word that holds what is left and
  /// the range's length, so that ranges that differ only in length differ.
  Hash64& addBytes(std::span<const std::byte> bytes) {
    const std::byte* data = bytes.data();
    size_t size = bytes.size();
    for (; size >= 8; data += 8, size -= 8) {
      uint64_t word;
      std::memcpy(&word, data, 8);
      add(word);
    }
    uint64_t tail = 0;
    std::memcpy(&tail, data, size);
    return add(tail ^ uint64_t{bytes.size()} << 56);
  }

  constexpr uint64_t value() const {
    uint64_t h = state_;
    h = (h ^ (h >> 33)) * 0xFF51AFD7ED558CCDull;
    h = (h ^ (h >> 33)) * 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 33);
  }

 private:
  static constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  static constexpr uint64_t kSecondMultiplier = 0xBF58476D1CE4E5B9ull;

  uint64_t state_;
};

/// The hash of the words of a range, as `Hash64::addBytes` takes them.
inline uint64_t HashBytes(uint64_t seed, std::span<const std::byte> bytes) {
  return Hash64(seed).addBytes(bytes).value();
}

}  // namespace vek
