#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <vector>

#include "base/hash.h"

namespace vek {
namespace {

uint64_t HashOfWords(std::span<const uint32_t> words) {
  Hash64 hash(0x1178CD5A);
  for (uint32_t word : words) hash.add(word);
  return hash.value();
}

// The shift-and-fold hash that this replaced forgot all but the last 32 words and the top bits of the late ones.
TEST(Hash64, EveryBitOfEveryWordChangesTheHash) {
  std::array<uint32_t, 40> words{};
  for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint32_t>(i * 0x01000193u);
  std::set<uint64_t> seen{HashOfWords(words)};
  for (size_t i = 0; i < words.size(); ++i) {
    for (int bit = 0; bit < 32; ++bit) {
      words[i] ^= 1u << bit;
      ASSERT_TRUE(seen.insert(HashOfWords(words)).second) << "word " << i << " bit " << bit;
      words[i] ^= 1u << bit;
    }
  }
}

TEST(Hash64, OrderAndSeedCount) {
  const uint32_t ab[] = {1, 2}, ba[] = {2, 1};
  EXPECT_NE(HashOfWords(ab), HashOfWords(ba));
  EXPECT_NE(Hash64(1).add(5).value(), Hash64(2).add(5).value());
}

TEST(Hash64, ByteRangesReadExactlyTheirBytes) {
  std::array<std::byte, 24> bytes{};
  const uint64_t whole = HashBytes(7, bytes);
  // A range that ends early, and bytes beyond its end: neither may go unnoticed or be read.
  EXPECT_NE(HashBytes(7, std::span(bytes).first(23)), whole);
  std::array<std::byte, 24> other = bytes;
  other[23] = std::byte{1};
  EXPECT_EQ(HashBytes(7, std::span(other).first(23)), HashBytes(7, std::span(bytes).first(23)));
  EXPECT_NE(HashBytes(7, other), whole);
  // A float's sign flip two words from the end.
  float values[6] = {1, 2, 3, 4, 5, 6};
  const uint64_t before = HashBytes(7, std::as_bytes(std::span(values)));
  values[4] = -values[4];
  EXPECT_NE(HashBytes(7, std::as_bytes(std::span(values))), before);
}

/// Bytes without a pattern, the same on every run.
std::vector<std::byte> NoisyBytes(size_t size) {
  std::vector<std::byte> bytes(size);
  uint64_t x = 0x8A5CD789635D2DFFull;
  for (std::byte& byte : bytes) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    byte = static_cast<std::byte>(x >> 24);
  }
  return bytes;
}

// Long ranges go through vector units where the processor has them; a hash made on one road must equal one made on
// another, or a capture and its replay could disagree.
TEST(Hash64, EveryWidthOfTheStripedFormGivesTheAnswerOfTheWordByWordForm) {
  const std::vector<std::byte> bytes = NoisyBytes(64 * 70 + 5);
  for (const HashStripeWidth width : HashStripeWidths()) {
    for (const size_t stripes : {1, 2, 15, 16, 17, 32, 33, 70}) {
      for (const uint64_t seed : {uint64_t{0}, uint64_t{0xFFFF'FFFF'0000'0001}}) {
        for (const size_t offset : {0, 1, 5}) {
          EXPECT_EQ(HashStripesWith(width, seed, bytes.data() + offset, stripes),
                    HashStripesWith(HashStripeWidth::Words, seed, bytes.data() + offset, stripes))
              << static_cast<int>(width) << ": " << stripes << " stripes from " << offset;
        }
      }
    }
  }
}

// The pieces of pages that a replay checks are hashed many at a time, on the widest road the processor has; on every
// road, each must come out as a range hashed alone does, or a capture and its replay could disagree.
TEST(Hash64, RangesHashedTogetherGiveTheHashOfEachAlone) {
  const std::vector<std::byte> bytes = NoisyBytes(4096 * 3);
  std::vector<std::span<const std::byte>> ranges;
  for (const size_t length : {0, 1, 7, 8, 9, 63, 64, 65, 127, 1000, 1024, 2000, 4095, 4096})
    for (const size_t offset : {0, 1, 4, 12, 4095}) ranges.push_back(std::span(bytes).subspan(offset, length));
  std::vector<uint64_t> alone;
  for (const auto range : ranges) alone.push_back(HashBytes(0x5EED, range));
  for (const HashStripeWidth width : HashStripeWidths()) {
    // However the ranges fall into the batches that are hashed together.
    for (const size_t count : {size_t{1}, size_t{9}, ranges.size()}) {
      std::vector<uint64_t> hashes(count, 0);
      HashByteRangesWith(width, 0x5EED, std::span(ranges).first(count), hashes);
      for (size_t k = 0; k < count; ++k)
        EXPECT_EQ(hashes[k], alone[k]) << static_cast<int>(width) << ": " << ranges[k].size() << " bytes from "
                                       << ranges[k].data() - bytes.data();
    }
  }
  std::vector<uint64_t> hashes(ranges.size(), 0);
  HashByteRanges(0x5EED, ranges, hashes);
  EXPECT_EQ(hashes, alone);
}

TEST(Hash64, InALongRangeEveryBitAndThePlaceOfEveryWordCount) {
  // Nineteen stripes and a part: a whole block, and a second one that ends early.
  std::vector<std::byte> bytes = NoisyBytes(64 * 19 + 20);
  std::set<uint64_t> seen{HashBytes(3, bytes)};
  for (size_t i = 0; i < bytes.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      bytes[i] ^= std::byte(1 << bit);
      ASSERT_TRUE(seen.insert(HashBytes(3, bytes)).second) << "byte " << i << " bit " << bit;
      bytes[i] ^= std::byte(1 << bit);
    }
  }
  const auto withSwapped = [&](size_t from, size_t to, size_t size) {
    std::vector<std::byte> swapped = bytes;
    std::swap_ranges(swapped.begin() + from, swapped.begin() + from + size, swapped.begin() + to);
    return HashBytes(3, swapped);
  };
  const struct {
    const char* what;
    size_t from, to, size;
  } kSwaps[] = {
      {"neighbouring words of a stripe", 0, 8, 8},
      {"words of a stripe's two halves", 8, 40, 8},
      {"two stripes of a block", 64, 5 * 64, 64},
      {"stripes of two blocks", 64, 17 * 64, 64},
      {"the same place of two blocks", 2 * 64, 18 * 64, 64},
      {"a stripe and the words after the stripes", 18 * 64, 19 * 64, 16},
  };
  for (const auto& c : kSwaps) EXPECT_TRUE(seen.insert(withSwapped(c.from, c.to, c.size)).second) << c.what;
}

}  // namespace
}  // namespace vek
