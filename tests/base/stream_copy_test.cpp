/*
 * Runs the copy over small and roughly 1 MB sizes at shifted addresses, then compares the whole
 * target buffer, margins included, with what each byte should be.
 */
#include "base/stream_copy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vek {
namespace {

/// Large copies stream whole lines and copy the rest at either end, so the sizes and places straddle both.
TEST(StreamCopy, CopiesEveryByteAndNothingAroundIt) {
  struct Case {
    size_t bytes, sourceShift, targetShift;
  };
  constexpr size_t kLarge = 1 << 20;
  constexpr Case kCases[] = {
      {0, 0, 0},
      {1, 3, 5},
      {100, 1, 0},
      {kLarge, 0, 0},
      {kLarge + 1, 0, 0},
      {kLarge - 1, 7, 3},
      {kLarge + 63, 1, 63},
      {kLarge + 17, 60, 9},
      {kLarge - 65, 32, 33},
  };
  constexpr uint8_t kUntouched = 0xEE;
  for (const Case& c : kCases) {
    std::vector<uint8_t> source(c.bytes + c.sourceShift);
    // The product alone repeats every 256 bytes; the quotient breaks that, so data taken from 256
    // bytes too far on shows up: byte 0 is 0, byte 256 is 1.
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 131 + i / 251);
    // The shift leaves a margin in front and the 128 extra bytes one behind, where stray writes
    // show.
    std::vector<uint8_t> target(c.bytes + c.targetShift + 128, kUntouched);
    StreamCopy(target.data() + c.targetShift, source.data() + c.sourceShift, c.bytes);

    // Counting gives one failure per case instead of up to a million.
    size_t wrong = 0;
    for (size_t i = 0; i < target.size(); ++i) {
      const bool inside = i >= c.targetShift && i < c.targetShift + c.bytes;
      const uint8_t expected = inside ? source[i - c.targetShift + c.sourceShift] : kUntouched;
      wrong += target[i] != expected;
    }
    EXPECT_EQ(wrong, 0u) << c.bytes << " bytes from +" << c.sourceShift << " to +" << c.targetShift;
  }
}

}  // namespace
}  // namespace vek
