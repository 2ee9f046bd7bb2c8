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
    state_ = Mix(state_, word);
    return *this;
  }
  /// The words of a range: its bytes eight at a time in address order, then a last word that holds what is left and
  /// the range's length, so that ranges that differ only in length differ. Of a long range, each run of 32 bytes is
  /// taken by four chains side by side, which then join in order: one chain alone would wait on its multiplies.
  Hash64& addBytes(std::span<const std::byte> bytes) {
    const std::byte* data = bytes.data();
    size_t size = bytes.size();
    if (size >= kLaneBytes) {
      uint64_t lanes[kLanes];
      for (size_t k = 0; k < kLanes; ++k) lanes[k] = state_ ^ (kMultiplier * (k + 1));
      for (; size >= kLaneBytes; data += kLaneBytes, size -= kLaneBytes) {
        for (size_t k = 0; k < kLanes; ++k) {
          uint64_t word;
          std::memcpy(&word, data + 8 * k, 8);
          lanes[k] = Mix(lanes[k], word);
        }
      }
      for (const uint64_t lane : lanes) add(lane);
    }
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
  static constexpr size_t kLanes = 4;
  static constexpr size_t kLaneBytes = 8 * kLanes;

  static constexpr uint64_t Mix(uint64_t state, uint64_t word) {
    return std::rotl((state ^ word) * kMultiplier, 29) * kSecondMultiplier;
  }

  uint64_t state_;
};

/// The hash of the words of a range, as `Hash64::addBytes` takes them.
inline uint64_t HashBytes(uint64_t seed, std::span<const std::byte> bytes) {
  return Hash64(seed).addBytes(bytes).value();
}

}  // namespace vek
