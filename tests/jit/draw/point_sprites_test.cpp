#include "jit/draw/point_sprites.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace vek::jit {
namespace {

/// Position, point size, then a texture set that takes the sprite coordinates.
struct SpriteVertex {
  std::array<float, 4> position;
  float size = 0;
  std::array<float, 2> coordinate{-9, -9};
};
constexpr uint32_t kStride = sizeof(SpriteVertex);

std::array<SpriteVertex, 4> Expand(const PointSpriteParams& params, const SpriteVertex& point) {
  std::array<SpriteVertex, 4> out{};
  ExpandPointSprite(params, kStride, reinterpret_cast<std::byte*>(out.data()),
                    reinterpret_cast<const std::byte*>(&point));
  return out;
}

/// A corner's place in window pixels from the viewport centre.
std::array<float, 2> Window(const SpriteVertex& v, const PointSpriteParams& params) {
  return {v.position[0] / v.position[3] * params.viewportWidth / 2,
          v.position[1] / v.position[3] * params.viewportHeight / 2};
}

TEST(PointSprites, ASpriteOfOnePixelAtTheCentreSpansOnePixelWithTheCoordinatesAtItsCorners) {
  const PointSpriteParams params{.viewportWidth = 64, .viewportHeight = 64, .coordinateOffsets = {20}};
  const std::array<SpriteVertex, 4> out = Expand(params, {{0, 0, 0.5f, 1}, 7});
  constexpr float kCorners[4][4] = {{-0.5f, 0.5f, 0, 1}, {-0.5f, -0.5f, 0, 0}, {0.5f, 0.5f, 1, 1}, {0.5f, -0.5f, 1, 0}};
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(Window(out[c], params), (std::array{kCorners[c][0], kCorners[c][1]})) << c;
    EXPECT_EQ(out[c].coordinate, (std::array{kCorners[c][2], kCorners[c][3]})) << c;
    EXPECT_EQ(out[c].position[2], 0.5f);
    EXPECT_EQ(out[c].size, 7.0f) << "the rest of the vertex is the point's";
  }
}

TEST(PointSprites, TheSizeComesFromTheVertexWhereItHasOneWithinTheLimitsAndTheRangesFromTheState) {
  struct Case {
    PointSpriteParams params;
    SpriteVertex point;
    std::array<float, 2> topLeft;  ///< In window pixels.
    std::array<float, 2> topLeftCoordinate;
  };
  const Case kCases[] = {
      // Of the state, each side its own; w scales clip space but not the window.
      {{.viewportWidth = 100, .viewportHeight = 50, .pointWidth = 6, .pointHeight = 2, .coordinateOffsets = {20}},
       {{0.2f, 0.4f, 0, 2}},
       {2, 6},
       {0, 1}},
      // Of the vertex, cut to the largest size.
      {{.viewportWidth = 100, .viewportHeight = 50, .sizeMax = 4, .sizeOffset = 16, .coordinateOffsets = {20}},
       {{0, 0, 0, 1}, 9},
       {-2, 2},
       {0, 1}},
      // t from 1 at the bottom to 0 at the top, and s across a part of the texture.
      {{.viewportWidth = 64, .viewportHeight = 64, .s = {0, 0.5f}, .t = {1, 0}, .coordinateOffsets = {20}},
       {{0, 0, 0, 1}},
       {-0.5f, 0.5f},
       {0, 0}},
  };
  for (const Case& c : kCases) {
    const std::array<SpriteVertex, 4> out = Expand(c.params, c.point);
    const std::array<float, 2> at = Window(out[0], c.params);
    EXPECT_FLOAT_EQ(at[0], c.topLeft[0]);
    EXPECT_FLOAT_EQ(at[1], c.topLeft[1]);
    EXPECT_EQ(out[0].coordinate, c.topLeftCoordinate);
    EXPECT_EQ(out[3].coordinate, (std::array{c.params.s[1], c.params.t[0]}));
  }
}

}  // namespace
}  // namespace vek::jit
