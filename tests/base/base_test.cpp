/*
 * Checks the base helpers for half floats, overflow-aware sizes, clipped rectangles and reference
 * counts, with an exhaustive sweep for the halves and chosen edge cases for the rest.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "base/checked_size.h"
#include "base/flags.h"
#include "base/half.h"
#include "base/rect.h"
#include "base/ref.h"
#include "base/scope.h"

namespace vek {
namespace {

TEST(Half, EveryValueDecodesByTheFormulaAndComesBack) {
  for (uint32_t half = 0; half <= 0xFFFF; ++half) {
    const int exponent = (half >> 10) & 31;
    const int mantissa = half & 1023;
    const float value = HalfToFloat(half);
    if (exponent == 31 && mantissa != 0) {
      // Only being a NaN has to survive the round trip, not the exact bits.
      ASSERT_TRUE(std::isnan(value) && std::isnan(HalfToFloat(FloatToHalf(value))));
      continue;
    }
    // A normal 0x3C00 has exponent 15 and mantissa 0: 1024 * 2^-10 = 1. The sign is left out here
    // and checked by the way back.
    const double finite = exponent ? std::ldexp(1024 + mantissa, exponent - 25) : std::ldexp(mantissa, -24);
    ASSERT_EQ(std::abs(value), exponent == 31 ? INFINITY : finite) << half;
    ASSERT_EQ(FloatToHalf(value), half);
    ASSERT_EQ(FloatToHalf(value, HalfRounding::Nearest), half);
  }
}

// The first two values lie halfway between neighbours and go to the even one, 0x3C00 and 0x3C02.
// 0x3p-26 is three quarters of the smallest half, and 65535 lies past the largest, 65504, so only
// rounding reaches infinity.
TEST(Half, ValuesInBetweenAreTruncatedOrRounded) {
  constexpr struct {
    float value;
    uint16_t truncated, nearest;
  } kCases[] = {
      {1 + 0x1p-11f, 0x3C00, 0x3C00}, {1 + 0x3p-11f, 0x3C01, 0x3C02}, {0x3p-26f, 0, 1},
      {65535, 0x7BFF, 0x7C00},        {-1e9f, 0xFC00, 0xFC00},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FloatToHalf(c.value), c.truncated) << c.value;
    EXPECT_EQ(FloatToHalf(c.value, HalfRounding::Nearest), c.nearest) << c.value;
  }
}

// Invalidity sticks: -1 + 2 would be a harmless 1, and the final * 0 would hide the overflow.
TEST(CheckedSize, NegativeOperandsAndOverflowStayInvalid) {
  EXPECT_EQ((CheckedSize(5) * 3 + 2).alignedUp(8).value(), 24u);
  EXPECT_FALSE((CheckedSize(-1) + 2).valid());
  EXPECT_FALSE((CheckedSize(INT32_MAX) * INT32_MAX * 16 * 0).valid());
  EXPECT_FALSE(CheckedSize(INT64_MAX).alignedUp(4).fitsIn(UINT64_MAX));
}

TEST(IntRect, KeepsThePartInsideTheImageEvenPastTheIntegerRange) {
  struct Case {
    IntRect rect;
    IntRect inside;
  };
  // A rectangle wholly outside keeps a clamped corner and loses its extent: x = 12 becomes 10 with
  // width 0, while the height stays 4. The last two would overflow if their edges were added in 32
  // bits.
  constexpr Case kCases[] = {
      {{2, 3, 4, 5}, {2, 3, 4, 5}},
      {{-2, -3, 4, 5}, {0, 0, 2, 2}},
      {{8, 6, 4, 5}, {8, 6, 2, 2}},
      {{12, 0, 4, 4}, {10, 0, 0, 4}},
      {{INT32_MAX - 1, INT32_MAX - 1, INT32_MAX, INT32_MAX}, {10, 8, 0, 0}},
      {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {0, 0, 0, 0}},
  };
  for (const auto& c : kCases) {
    const IntRect inside = c.rect.within(10, 8);
    EXPECT_EQ(inside, c.inside) << c.rect.x << ", " << c.rect.y << ", " << c.rect.width << " x " << c.rect.height;
  }
}

TEST(Ref, SurvivesAssignmentFromAReferenceThatItsObjectOwns) {
  struct Node : RefCounted {
    Ref<Node> next;
  };
  Ref<Node> head = MakeRef<Node>();
  head->next = MakeRef<Node>();
  const Node* second = head->next.get();
  // The source lives inside the node that this assignment releases, so the second node must be
  // held before the first one goes.
  head = head->next;
  EXPECT_TRUE(head == second);
  EXPECT_EQ(head->refCount(), 1u);
}

}  // namespace
}  // namespace vek
