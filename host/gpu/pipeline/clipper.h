#pragma once

#include "gpu/pipeline/draw_state.h"

namespace vek::gpu {

/// Cuts primitives to the view volume and the user's planes. What it returns is good until its next call.
class Clipper {
 public:
  using Line = std::array<const Vertex*, 2>;

  explicit Clipper(const DrawState& state);

  bool keepsPoint(const Vertex& vertex) const;
  std::optional<Line> clipLine(const Vertex& from, const Vertex& to);
  /// Returns a convex polygon. At the sides it is cut only far outside the viewport, so that the pixels of a triangle
  /// do not depend on where the viewport ends; the caller leaves those outside undrawn.
  std::span<const Vertex* const> clipTriangle(const Vertex& a, const Vertex& b, const Vertex& c);

  /// A corner of a triangle cut to the view volume exactly, for its outline or its points.
  struct OutlineCorner {
    const Vertex* vertex;
    /// The side of the triangle on which the edge from here to the next corner lies, or -1 for an edge that the
    /// cut made along a plane.
    int edge;
    /// The side of the triangle on which the cut made this corner: -1 for the triangle's own corners, and for those
    /// where two planes meet.
    int madeOn;
  };
  /// Empty when nothing of the triangle is left or when no plane cuts it.
  std::span<const OutlineCorner> clipOutline(const Vertex& a, const Vertex& b, const Vertex& c);

 private:
  static constexpr unsigned kMaxPlanes = 6 + kUserPlanes;
  using Planes = std::array<Float4, kMaxPlanes>;

  uint32_t outside(const Planes& planes, const Vertex& vertex) const;
  const Vertex* cut(Float4 plane, const Vertex& inner, const Vertex& outer);

  unsigned varyingCount_;
  unsigned planeCount_ = 0;
  Planes exact_;
  Planes wide_;
  std::array<Vertex, 2 * kMaxPlanes> made_;
  unsigned madeCount_ = 0;
  std::array<const Vertex*, 3 + kMaxPlanes> polygon_;
  std::array<OutlineCorner, 3 + kMaxPlanes> outline_;
};

}  // namespace vek::gpu
