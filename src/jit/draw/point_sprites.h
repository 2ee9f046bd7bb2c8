// Sprite points on a device whose rasteriser does not expand them: each point becomes a square of its size in window
// pixels, two triangles, whose corners carry the coordinates that the rasteriser would have generated across it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vek::jit {

/// What the expansion reads of the draw.
struct PointSpriteParams {
  float viewportWidth = 0;
  float viewportHeight = 0;
  float pointWidth = 1;
  float pointHeight = 1;
  float sizeMin = 0;
  float sizeMax = 1024;
  /// The vertex's own point size, which then stands for both sides.
  std::optional<uint32_t> sizeOffset;
  std::array<float, 2> s{0, 1};  ///< Left, right.
  std::array<float, 2> t{0, 1};  ///< Bottom, top.
  /// The two floats at each of these offsets take the sprite coordinates.
  std::vector<uint32_t> coordinateOffsets;
};

/// The square of processed vertex `point`: output vertices b (top left), b + 1 (bottom left), b + 2 (top right) and
/// b + 3 (bottom right), which the sextet (b, b + 1, b + 2, b + 2, b + 1, b + 3) draws. Depth and w stay the point's.
void ExpandPointSprite(const PointSpriteParams& params, uint32_t stride, std::byte* outputVertices,
                       const std::byte* point);

}  // namespace vek::jit
