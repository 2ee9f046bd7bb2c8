#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>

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

}  // namespace
}  // namespace vek
