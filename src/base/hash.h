#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace vek {

inline constexpr size_t kHashStripeBytes = 64;

/// Takes `stripes` stripes of 64 bytes into a hash whose state is `state`, and gives the state after them. Each word
/// of a stripe has a lane of its own, which adds the product of the word's two halves, keyed by its place in a block
/// of 16 stripes, and the word itself to its neighbour lane; a block's end stirs every lane. The lanes then join the
/// state in order. This way there is no chain of multiplies to wait on, and the processor's vector units do the work.
uint64_t HashStripes(uint64_t state, const std::byte* data, size_t stripes);
/// How many lanes one instruction takes; `HashStripes` uses the widest that the processor has.
enum class HashStripeWidth : uint8_t { Words, TwoWords, FourWords, EightWords };
/// The widths that this processor can run, narrowest first.
std::span<const HashStripeWidth> HashStripeWidths();
/// `HashStripes` at the width given. `Words`, a word at a time, runs on every processor, and its answer is the one
/// that every other width must give.
uint64_t HashStripesWith(HashStripeWidth width, uint64_t state, const std::byte* data, size_t stripes);

/// The hash of each range, as `HashBytes(seed, range)` gives it, into `hashes`, which has room for one per range. A
/// few ranges at a time, the stripes of each are read one range after another, and only then do the steps that end
/// each hash run, side by side: those wait on one another, and reading would otherwise stop at the end of every range
/// until they are done. For many short ranges, such as the pieces of pages that a draw reads.
void HashByteRanges(uint64_t seed, std::span<const std::span<const std::byte>> ranges, std::span<uint64_t> hashes);
void HashByteRangesWith(HashStripeWidth width, uint64_t seed, std::span<const std::span<const std::byte>> ranges,
                        std::span<uint64_t> hashes);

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
  /// the range's length, so that ranges that differ only in length differ. Of a long range, each stripe of 64 bytes
  /// first goes into eight lanes side by side (`HashStripes`), whose sums join the hash in order.
  Hash64& addBytes(std::span<const std::byte> bytes) {
    const size_t stripes = bytes.size() / kHashStripeBytes;
    if (stripes != 0) state_ = HashStripes(state_, bytes.data(), stripes);
    return addWordsAfterStripes(bytes, stripes);
  }

  constexpr uint64_t value() const {
    uint64_t h = state_;
    h = (h ^ (h >> 33)) * 0xFF51AFD7ED558CCDull;
    h = (h ^ (h >> 33)) * 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 33);
  }

 private:
  friend struct HashLanes;

  static constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  static constexpr uint64_t kSecondMultiplier = 0xBF58476D1CE4E5B9ull;

  static constexpr uint64_t Mix(uint64_t state, uint64_t word) {
    return std::rotl((state ^ word) * kMultiplier, 29) * kSecondMultiplier;
  }

  /// How `addBytes` ends, once the first `stripes` stripes of `bytes` are in the state.
  Hash64& addWordsAfterStripes(std::span<const std::byte> bytes, size_t stripes) {
    const std::byte* data = bytes.data() + stripes * kHashStripeBytes;
    size_t size = bytes.size() - stripes * kHashStripeBytes;
    for (; size >= 8; data += 8, size -= 8) {
      uint64_t word;
      std::memcpy(&word, data, 8);
      add(word);
    }
    uint64_t tail = 0;
    std::memcpy(&tail, data, size);
    return add(tail ^ uint64_t{bytes.size()} << 56);
  }

  uint64_t state_;
};

/// The hash of the words of a range, as `Hash64::addBytes` takes them.
inline uint64_t HashBytes(uint64_t seed, std::span<const std::byte> bytes) {
  return Hash64(seed).addBytes(bytes).value();
}

}  // namespace vek
