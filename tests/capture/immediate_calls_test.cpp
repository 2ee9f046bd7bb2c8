// The words that the values of an immediate-mode call give its hash, worked out here from their bit patterns.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "capture/immediate/immediate_calls.h"

namespace vek {
namespace {

/// The hash of the 64-bit words that the values should make, by the rule written out again.
uint64_t HashOfWords(uint32_t seed, std::initializer_list<uint64_t> words) {
  uint64_t sum = seed;
  size_t place = 0;
  for (uint64_t word : words) sum ^= word * capture::kCallWordMultipliers[place++];
  return sum;
}

TEST(ImmediateCalls, ValuesEnterTheHashAsTheirWords) {
  constexpr uint32_t kSeed = 0x1234;
  const std::vector<uint8_t> rgb = {0x01, 0x02, 0x03};
  const std::vector<uint8_t> rgba = {0x80, 0x40, 0x20, 0xFF};
  const std::vector<float> signs = {0.0f, -0.0f, 1.0f};
  const std::vector<double> position = {1.0, -2.0, 0.5};

  // Three bytes leave the top byte clear; the first component is the lowest.
  EXPECT_EQ(capture::HashCallData<uint8_t>(kSeed, rgb), HashOfWords(kSeed, {0x030201}));
  EXPECT_EQ(capture::HashCallData<uint8_t>(kSeed, rgba), HashOfWords(kSeed, {0xFF204080}));
  // Two floats make a word, the first low; a float is its pattern, so a sign bit alone changes the hash.
  EXPECT_EQ(capture::HashCallData<float>(kSeed, signs), HashOfWords(kSeed, {0x8000000000000000, 0x3F800000}));
  EXPECT_NE(capture::HashCallData<float>(kSeed, signs),
            capture::HashCallData<float>(kSeed, std::vector<float>{0.0f, 0.0f, 1.0f}));
  // A double is a word.
  EXPECT_EQ(capture::HashCallData<double>(kSeed, position),
            HashOfWords(kSeed, {0x3FF0000000000000, 0xC000000000000000, 0x3FE0000000000000}));
  EXPECT_NE(capture::HashCallData<double>(kSeed, position), capture::HashCallData<double>(kSeed + 1, position));
}

/// Each bit of each value, alone, changes the hash.
TEST(ImmediateCalls, EveryBitOfEveryValueChangesTheHash) {
  const std::vector<float> values = {0.25f, -3.5f, 7.0f, 1.0f};
  const uint64_t hash = capture::HashCallData<float>(0x39AE35BC, values);
  for (size_t i = 0; i < values.size(); ++i)
    for (int bit = 0; bit < 32; ++bit) {
      std::vector<float> changed = values;
      changed[i] = std::bit_cast<float>(std::bit_cast<uint32_t>(changed[i]) ^ (1u << bit));
      EXPECT_NE(capture::HashCallData<float>(0x39AE35BC, changed), hash) << "value " << i << " bit " << bit;
    }
}

}  // namespace
}  // namespace vek
