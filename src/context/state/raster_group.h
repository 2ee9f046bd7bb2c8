#pragma once

#include <array>
#include <cstdint>

#include "base/vec4.h"
#include "context/state/face.h"
#include "vek/gl.h"

namespace vek::context {

struct PolygonOffset {
  float factor = 0, units = 0;
};

struct LineStipple {
  /// Sixteen bits; the lowest comes first along the line.
  uint32_t pattern = 0xFFFF;
  int32_t repeat = 1;
};

/// 32 rows of 4 bytes, the bottom row first; the leftmost pixel is the highest bit of a row's first byte.
using PolygonStipple = std::array<uint8_t, 128>;

/// The part of the rasterisation group that waits for validation.
struct RasterValues {
  float pointSize = 1;
  float lineWidth = 1;
  PolygonOffset polygonOffset;
  GLenum pointSpriteOrigin = GL_UPPER_LEFT;
  PerFace<GLenum> polygonMode = {GL_FILL, GL_FILL};
  LineStipple lineStipple;
  GLenum cullFace = GL_BACK;
};

struct RasterGroup : RasterValues {
  RasterGroup() { polygonStipple.fill(0xFF); }

  RasterValues applied;
  float pointSizeMin = 0;
  /// Becomes the largest point size of the device at the context's first bind.
  float pointSizeMax = 0;
  float pointFadeThreshold = 1;
  Vec3 pointDistanceAttenuation = {1, 0, 0};
  GLenum frontFace = GL_CCW;
  PolygonStipple polygonStipple;
};

}  // namespace vek::context
