#pragma once

#include <cstdint>
#include <span>

#include "context/state/face.h"
#include "swrast/raster/sw_vertex.h"

namespace vek::swrast {

/// What a primitive has besides its vertices.
struct Shading {
  /// With flat shading, the vertex whose colours the whole primitive has.
  const SwVertex* provoking = nullptr;
  context::Face face = context::kFront;
  bool backColors = false;
  /// Added to every fragment's depth: the polygon offset, or all of a pixel's depth where a vertex's float would
  /// round it.
  double depthOffset = 0;
  /// A triangle of a wide line's quad: its pixels keep the coverage that the line's texture holds at their
  /// coordinates along and across the line, and no polygon state applies.
  bool lineQuad = false;

  const Vec4& color(const SwVertex& vertex, Varying front) const {
    return (provoking ? *provoking : vertex).varyings[front + (backColors ? kBackPrimaryColor : 0)];
  }
};

/// Takes clipped primitives in window coordinates: the rasterisers, selection or feedback.
class PrimitiveSink {
 public:
  virtual ~PrimitiveSink() = default;

  virtual void point(const SwVertex& vertex, const Shading& shading) = 0;
  virtual void line(const SwVertex& from, const SwVertex& to, const Shading& shading) = 0;
  virtual void triangle(const SwVertex& a, const SwVertex& b, const SwVertex& c, const Shading& shading) = 0;
  /// Whether a filled polygon comes whole, as clipping left it, to `polygon`; otherwise the triangles that fill it
  /// come to `triangle`, each clipped on its own.
  virtual bool takesPolygons() const { return false; }
  virtual void polygon(std::span<const SwVertex* const> corners, const Shading& shading) {
    for (size_t i = 2; i < corners.size(); ++i) triangle(*corners[0], *corners[i - 1], *corners[i], shading);
  }
  /// The next line starts the stipple pattern anew.
  virtual void restartLine() {}
  /// Before the first primitive: the draw goes on with the strip of the draw before, whose stipple pattern stood
  /// `position` pixels along when it ended.
  virtual void continueStrip(int64_t /*position*/) {}
  /// Draws what is kept, and tells how far along the pattern then stands.
  virtual int64_t finishStipple() { return 0; }
};

}  // namespace vek::swrast
