/*
 * Checks the expansion of line segments into quads of four vertices, with the stipple coordinate
 * that runs along a strip. Expand loads the points into processed, expands one segment after the
 * other and leaves the quads in out, where vertices 4k and 4k + 1 stand at the start of segment k
 * and the next two at its end. The running distance passes from each call to the next, so the
 * segments have to be expanded in strip order.
 */
#include "jit/draw/wide_lines.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace vek::jit {
namespace {

/// Position, then the stipple coordinate.
struct LineVertex {
  std::array<float, 4> position;
  // No expansion here yields -9, so a coordinate that was left alone can be told from one that was
  // written.
  std::array<float, 2> stipple{-9, -9};
};
constexpr uint32_t kStride = sizeof(LineVertex);
constexpr uint32_t kStippleOffset = 16;

class WideLines : public ::testing::Test {
 protected:
  /// Expands the segments of a strip through `points` into quads.
  void Expand(std::vector<std::array<float, 4>> points, const WideLineParams& params) {
    processed.clear();
    for (const auto& p : points) processed.push_back({p});
    const size_t segments = points.size() - 1;
    // The expansion writes through a raw pointer, so the room must exist before the first call.
    out.assign(4 * segments + 4, LineVertex{});
    distance = 0;
    for (uint16_t k = 0; k < segments; ++k) {
      const uint16_t b = static_cast<uint16_t>(4 * k);
      // Two triangles share the edge from b + 1 to b + 2; segment 1 gives 4, 5, 6, 6, 5, 7.
      const uint16_t sextet[6] = {
          b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 3)};
      ExpandWideLine<uint16_t>(params, kStride, reinterpret_cast<std::byte*>(out.data()),
                               reinterpret_cast<const std::byte*>(processed.data()), sextet, k, uint16_t(k + 1),
                               kStippleOffset, distance);
    }
  }

  std::vector<LineVertex> processed, out;
  float distance = 0;
};

constexpr WideLineParams kWidth3{.viewportWidth = 100, .viewportHeight = 50, .lineWidth = 3};

/// A vertex's offset in window pixels from the viewport centre.
std::array<float, 2> Window(const LineVertex& v, const WideLineParams& params) {
  // The division by w comes first: x = 1 with w = 2 is 0.5, and 0.5 * 100 * 0.5 gives 25 pixels.
  return {v.position[0] / v.position[3] * params.viewportWidth * 0.5f,
          v.position[1] / v.position[3] * params.viewportHeight * 0.5f};
}

TEST_F(WideLines, AHorizontalSegmentGrowsHalfItsWidthEachSide) {
  // From the centre to 25 pixels right; the far end has w = 2.
  Expand({{0, 0, 0.5f, 1}, {1, 0, 0.25f, 2}}, kWidth3);
  const std::array<std::array<float, 2>, 4> expected{{{0, 1.5f}, {0, -1.5f}, {25, 1.5f}, {25, -1.5f}}};
  for (int k = 0; k < 4; ++k) {
    const auto window = Window(out[k], kWidth3);
    EXPECT_NEAR(window[0], expected[k][0], 1e-4) << k;
    EXPECT_NEAR(window[1], expected[k][1], 1e-4) << k;
  }
  EXPECT_EQ(out[0].position[2], 0.5f);
  EXPECT_EQ(out[3].position[2], 0.25f);
  EXPECT_EQ(out[3].position[3], 2.0f);
}

TEST_F(WideLines, StippleCoordinatesRunAlongTheLine) {
  struct Case {
    const char* name;
    WideLineParams params;
    float perSegment;
  };
  // Segments of 32 pixels.
  const Case kCases[] = {
      {"no stipple", kWidth3, 1.0f},
      {"repeat 1, scale 1", {100, 50, 3, true, 1, 1}, 2.0f},
      {"repeat 2, scale 0.5", {100, 50, 3, true, 2, 0.5f}, 2.0f},
      {"the top bit set", {100, 50, 3, true, 0x80000000u, 1}, 32.0f / (2147483648.0f * 16)},
  };
  // A step of 0.64 is 0.64 * 100 * 0.5 = 32 pixels. The stippled rates equal pixels / (16 * repeat
  // * scale), so 32 / (16 * 2 * 0.5) = 2. A repeat with its top bit set counts as 2147483648, not
  // as a negative number.
  for (const Case& c : kCases) {
    Expand({{0, 0, 0, 1}, {0.64f, 0, 0, 1}, {1.28f, 0, 0, 1}}, c.params);
    EXPECT_EQ(out[0].stipple, (std::array<float, 2>{0, 0})) << c.name;
    EXPECT_EQ(out[1].stipple, (std::array<float, 2>{0, 1})) << c.name;
    EXPECT_FLOAT_EQ(out[2].stipple[0], c.perSegment) << c.name;
    EXPECT_EQ(out[3].stipple[1], 1.0f) << c.name;
    // Vertex 6 is the end of the second segment, so its coordinate includes the length of the
    // first.
    EXPECT_FLOAT_EQ(out[6].stipple[0], 2 * c.perSegment) << c.name;
    EXPECT_FLOAT_EQ(distance, 2 * c.perSegment) << c.name;
  }
}

TEST_F(WideLines, ASegmentOfNoLengthStaysAtItsEnds) {
  Expand({{0.1f, 0.2f, 0, 1}, {0.1f, 0.2f, 0, 1}}, kWidth3);
  for (int k = 0; k < 4; ++k) {
    // Halving k pairs corners 0 and 1 with the first point, and 2 and 3 with the second.
    EXPECT_EQ(out[k].position, processed[k / 2].position) << k;
    EXPECT_EQ(out[k].stipple, (std::array<float, 2>{-9, -9})) << k;
  }
  EXPECT_EQ(distance, 0.0f);
}

}  // namespace
}  // namespace vek::jit
