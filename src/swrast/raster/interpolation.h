#pragma once

#include <optional>
#include <span>

#include "swrast/raster/primitive_sink.h"

namespace vek::swrast {

/// A value that is linear in the window position.
struct Plane {
  double dx = 0, dy = 0, atOrigin = 0;

  double at(double x, double y) const { return dx * x + dy * y + atOrigin; }
};

/// How the values of up to three vertices spread over the window. It also reaches the pixels beside the primitive,
/// which derivatives need.
struct Interpolation {
  std::array<const SwVertex*, 3> vertices;
  Shading shading;
  /// The shares of the second and the third vertex.
  std::array<Plane, 2> shares = {};
  /// For a point sprite, its s and t.
  std::optional<std::array<Plane, 2>> spriteCoordinate = {};

  static Interpolation Constant(const SwVertex& vertex, const Shading& shading) {
    return {{&vertex, &vertex, &vertex}, shading};
  }
};

/// Shades and stores the fragments of the rasterisers and the pixel operations.
class FragmentSink {
 public:
  /// Where a fragment's values are taken, from the corner of its pixel, and the part of the pixel that it covers.
  struct Coverage {
    float amount = 1;
    float x = 0.5f, y = 0.5f;
  };

  /// A fragment's pixel, which lies inside the scissor rectangle, and its coverage.
  struct Placed {
    int32_t x, y;
    Coverage coverage;
  };

  /// Fragments of one primitive, which are stored in this order.
  virtual void fragments(const Interpolation& values, std::span<const Placed> placed) = 0;

 protected:
  ~FragmentSink() = default;
};

/// Pixels from the lower bounds up to, but without, the upper ones.
struct PixelBounds {
  int32_t left = 0, bottom = 0, right = 0, top = 0;

  bool contains(int64_t x, int64_t y) const { return x >= left && x < right && y >= bottom && y < top; }
};

}  // namespace vek::swrast
