#pragma once

#include <array>
#include <cstdint>

#include "base/vec4.h"
#include "context/state/limits.h"

namespace vek::gl {

struct RasterPosGroup {
  RasterPosGroup() { texCoords.fill({0, 0, 0, 1}); }

  /// Window x, y and z, and the clip-space w.
  Vec4 position = {0, 0, 0, 1};
  float distance = 0;
  /// What pixel operations draw with and GL_CURRENT_RASTER_COLOR reports: the vertex program's where one ran at
  /// glRasterPos, else lit when lighting was on.
  Vec4 color = {1, 1, 1, 1};
  /// What colour sum adds to the fragments of pixel operations, taken as `color` is.
  Vec4 secondaryColor = {0, 0, 0, 1};
  /// Reported without its fraction.
  float index = 1;
  std::array<Vec4, context::kMaxTextureCoordUnits> texCoords;
  bool valid = true;
};

}  // namespace vek::gl
