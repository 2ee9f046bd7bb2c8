// The words that the values of an immediate-mode call give its hash, worked out here from their bit patterns.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "capture/immediate/immediate_calls.h"

namespace vek {
namespace {

uint64_t HashOfWords(uint32_t seed, std::initializer_list<uint64_t> words) {
  Hash64 hash(seed);
  for (uint64_t word : words) hash.add(word);
  return hash.value();
}

TEST(ImmediateCalls, ValuesEnterTheHashAsTheirWords) {
  constexpr uint32_t kSeed = 0x1234;
  const std::vector<uint8_t> rgb = {0x01, 0x02, 0x03};
  const std::vector<uint8_t> rgba = {0x80, 0x40, 0x20, 0xFF};
  const std::vector<float> signs = {0.0f, -0.0f, 1.0f};
  const std::vector<double> position = {1.0, -2.0, 0.5};

  // Three bytes leave the top byte clear; the first component is the lowest.
  EXPECT_EQ(HashCallData<uint8_t>(kSeed, rgb), HashOfWords(kSeed, {0x030201}));
  EXPECT_EQ(HashCallData<uint8_t>(kSeed, rgba), HashOfWords(kSeed, {0xFF204080}));
  // A float is its pattern, so a sign bit alone changes the hash.
  EXPECT_EQ(HashCallData<float>(kSeed, signs), HashOfWords(kSeed, {0, 0x80000000, 0x3F800000}));
  // A double is two words, its low word first.
  EXPECT_EQ(HashCallData<double>(kSeed, position), HashOfWords(kSeed, {0, 0x3FF00000, 0, 0xC0000000, 0, 0x3FE00000}));
  EXPECT_NE(HashCallData<double>(kSeed, position), HashCallData<double>(kSeed + 1, position));
}

}  // namespace
}  // namespace vek
