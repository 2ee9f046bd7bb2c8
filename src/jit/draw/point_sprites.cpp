/*
 * Writes one processed vertex out four times, moved to the corners of a square in clip space, with
 * each corner's sprite coordinates laid over the copied ones.
 */
#include "jit/draw/point_sprites.h"

#include <algorithm>
#include <cstring>

namespace vek::jit {

// `outputVertices` needs room for four strides that do not overlap `point`, which is read again
// for each corner.
void ExpandPointSprite(const PointSpriteParams& params, uint32_t stride, std::byte* outputVertices,
                       const std::byte* point) {
  std::array<float, 4> position;
  std::memcpy(position.data(), point, sizeof position);
  float width = params.pointWidth, height = params.pointHeight;
  // A size that would reach past the end of the vertex is not read, and the draw's own size
  // stands.
  if (params.sizeOffset && *params.sizeOffset + sizeof(float) <= stride) {
    std::memcpy(&width, point + *params.sizeOffset, sizeof width);
    height = width;
  }
  width = std::clamp(width, params.sizeMin, params.sizeMax);
  height = std::clamp(height, params.sizeMin, params.sizeMax);
  // Half the size in window pixels, as a distance in clip space.
  const float w = position[3];
  // Clip space is 2 w wide, so 64 pixels of 640 at w = 2 give dx = 0.2: 0.1 after the divide, or
  // 32 pixels each way.
  const float dx = params.viewportWidth > 0 ? width / params.viewportWidth * w : 0;
  const float dy = params.viewportHeight > 0 ? height / params.viewportHeight * w : 0;
  struct Corner {
    float x, y, s, t;
  };
  const Corner corners[4] = {{-dx, dy, params.s[0], params.t[1]},
                             {-dx, -dy, params.s[0], params.t[0]},
                             {dx, dy, params.s[1], params.t[1]},
                             {dx, -dy, params.s[1], params.t[0]}};
  for (const Corner& corner : corners) {
    std::memcpy(outputVertices, point, stride);
    const float xy[2] = {position[0] + corner.x, position[1] + corner.y};
    std::memcpy(outputVertices, xy, sizeof xy);
    const float st[2] = {corner.s, corner.t};
    for (const uint32_t offset : params.coordinateOffsets)
      if (offset + sizeof st <= stride) std::memcpy(outputVertices + offset, st, sizeof st);
    outputVertices += stride;
  }
}

}  // namespace vek::jit
