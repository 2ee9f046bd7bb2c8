/*
 * Encloses the indexed vertices of a draw in a box or a sphere and tells whether that volume is
 * inside, outside or across a set of planes. A plane is four floats, and a point is on its inner
 * side when Evaluate gives zero or more. The frustum planes are taken from the matrix that
 * ObjectToClipMatrix makes, so they are already in object space and the vertices need no
 * transform. Volumes live in a BlockPool and go back to it through DestroyBoundingVolume.
 */
#include "gl/dlist/opt/bounding_volume.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "base/bits.h"
#include "base/block_pool.h"
#include "gl/state/state_record.h"

namespace vek::gl {
namespace {

using Point = std::array<float, 3>;

// The position must be the first three floats of a vertex. The memcpy allows any alignment, and
// the offset is widened before it is multiplied.
Point PositionAt(const std::byte* vertices, uint32_t stride, uint16_t index) {
  Point point;
  std::memcpy(point.data(), vertices + size_t{index} * stride, sizeof point);
  return point;
}

float Evaluate(const std::array<float, 4>& plane, const Point& point) {
  return plane[0] * point[0] + plane[1] * point[1] + plane[2] * point[2] + plane[3];
}

float SquaredDistance(const Point& a, const Point& b) {
  float sum = 0;
  for (int k = 0; k < 3; ++k) sum += (a[k] - b[k]) * (a[k] - b[k]);
  return sum;
}

/// The corner furthest along the plane's normal, and the one furthest against it.
struct Corners {
  Point positive;
  Point negative;
};

// Two corners stand for all eight. For the normal (1, -1, 0) and a box from (0, 0, 0) to (2, 3,
// 4), the positive corner is (2, 0, 4) and the negative one (0, 3, 0).
Corners CornersFor(const BoundingBox& box, const std::array<float, 4>& plane) {
  Corners corners;
  for (int k = 0; k < 3; ++k) {
    const bool along = plane[k] >= 0;
    corners.positive[k] = along ? box.maximum[k] : box.minimum[k];
    corners.negative[k] = along ? box.minimum[k] : box.maximum[k];
  }
  return corners;
}

/// Outside as soon as the positive corner is outside one plane; intersecting where only the negative corner is.
template <class Planes, class Map>
VolumeTest TestBoxAgainst(const BoundingBox& box, const Planes& planes, Map map) {
  // Intersecting does not end the loop, because a later plane may still put the box outside. A box
  // near an edge of the frustum can be outside it yet behind no single plane, and then counts as
  // intersecting.
  VolumeTest result = VolumeTest::Inside;
  for (const std::array<float, 4>& plane : planes) {
    const Corners corners = CornersFor(box, plane);
    if (Evaluate(plane, map(corners.positive)) < 0) return VolumeTest::Outside;
    if (Evaluate(plane, map(corners.negative)) < 0) result = VolumeTest::Intersecting;
  }
  return result;
}

// The bottom row of the matrix is not read and there is no division by w, which suits affine
// matrices.
Point TransformPoint(const Matrix4& matrix, const Point& point) {
  Point out;
  for (int row = 0; row < 3; ++row)
    out[row] =
        matrix.at(row, 0) * point[0] + matrix.at(row, 1) * point[1] + matrix.at(row, 2) * point[2] + matrix.at(row, 3);
  return out;
}

// Null when the pool has no room.
template <class Volume>
BoundingVolume* MakeIn(BlockPool& pool, const Volume& prototype) {
  void* memory = pool.allocate(sizeof(Volume));
  return memory ? new (memory) Volume(prototype) : nullptr;
}

}  // namespace

// A clip space point is inside when -w <= x <= w, and likewise for y and z, so w + x and w - x
// must not be negative. Adding and subtracting matrix rows gives these sums as planes on the
// untransformed point. With the identity matrix the x planes are (1, 0, 0, 1) and (-1, 0, 0, 1),
// and x = 2 gives -1 on the second, which is outside.
FrustumPlanes ExtractFrustumPlanes(const Matrix4& matrix, bool normalise) {
  const Vec4 w = matrix.row(3);
  FrustumPlanes planes;
  for (int axis = 0; axis < 3; ++axis) {
    const Vec4 r = matrix.row(axis);
    for (int k = 0; k < 4; ++k) {
      planes[2 * axis][k] = w[k] + r[k];
      planes[2 * axis + 1][k] = w[k] - r[k];
    }
  }
  // With a normal of unit length, Evaluate gives a true distance, which can be compared with a
  // radius. The fourth value is scaled too, or the plane would move.
  if (normalise) {
    for (std::array<float, 4>& plane : planes) {
      const float scale = 1 / std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
      for (float& value : plane) value *= scale;
    }
  }
  return planes;
}

// There must be at least one index, as the first vertex starts both corners.
void BoundingBox::build(const std::byte* vertices, uint32_t stride, std::span<const uint16_t> indices) {
  minimum = maximum = PositionAt(vertices, stride, indices.front());
  for (const uint16_t index : indices.subspan(1)) {
    const Point point = PositionAt(vertices, stride, index);
    for (int k = 0; k < 3; ++k) {
      // The minimum never exceeds the maximum, so a point below one cannot be above the other, and
      // one comparison often suffices.
      if (point[k] < minimum[k]) {
        minimum[k] = point[k];
      } else if (point[k] > maximum[k]) {
        maximum[k] = point[k];
      }
    }
  }
}

VolumeTest BoundingBox::frustumTest(const Matrix4& objectToClip) const {
  // Only signs are compared, so the planes need not be normalised.
  return TestBoxAgainst(*this, ExtractFrustumPlanes(objectToClip, false), [](const Point& p) { return p; });
}

VolumeTest BoundingBox::clipPlaneTest(GLStateRecord& state) const {
  const uint32_t enabled = state.enables.clipPlaneMask();
  if (enabled == 0) return VolumeTest::Inside;
  const Matrix4& modelview = state.transform.matrices.stack({context::MatrixKind::Modelview, 0}).top();
  std::vector<std::array<float, 4>> planes;
  for (const int plane : SetBits(enabled)) {
    const Vec4& equation = state.transform.clipPlanes[plane];
    planes.push_back({equation[0], equation[1], equation[2], equation[3]});
  }
  return TestBoxAgainst(*this, planes, [&](const Point& p) { return TransformPoint(modelview, p); });
}

// A volume of another kind leaves the box as it was.
void BoundingBox::merge(const BoundingVolume& other) {
  if (other.kind() != Kind::Box) return;
  const auto& box = static_cast<const BoundingBox&>(other);
  for (int k = 0; k < 3; ++k) {
    if (box.minimum[k] < minimum[k]) minimum[k] = box.minimum[k];
    if (box.maximum[k] > maximum[k]) maximum[k] = box.maximum[k];
  }
}

// Takes the most distant of three pairs of extreme points as a first diameter, then grows the
// sphere over each point still outside. The result encloses the points, up to rounding, but need
// not be the smallest such sphere. Needs at least one index.
void BoundingSphere::build(const std::byte* vertices, uint32_t stride, std::span<const uint16_t> indices) {
  const Point first = PositionAt(vertices, stride, indices.front());
  // The points of least and greatest x, y and z.
  std::array<Point, 3> low = {first, first, first}, high = {first, first, first};
  for (const uint16_t index : indices.subspan(1)) {
    const Point point = PositionAt(vertices, stride, index);
    for (int k = 0; k < 3; ++k) {
      if (point[k] < low[k][k]) low[k] = point;
      if (point[k] > high[k][k]) high[k] = point;
    }
  }
  int widest = 0;
  for (int k = 1; k < 3; ++k)
    if (SquaredDistance(low[k], high[k]) > SquaredDistance(low[widest], high[widest])) widest = k;
  for (int k = 0; k < 3; ++k) centre[k] = (low[widest][k] + high[widest][k]) * 0.5f;
  radius = std::sqrt(SquaredDistance(centre, high[widest]));

  float squaredRadius = radius * radius;
  for (const uint16_t index : indices) {
    const Point point = PositionAt(vertices, stride, index);
    const float squared = SquaredDistance(point, centre);
    if (squared <= squaredRadius) continue;
    const float distance = std::sqrt(squared);
    // The new sphere spans from the far side of the old one to the point. With centre 0, radius 2
    // and a point at 4, the radius becomes 3 and the centre 1, covering -2 to 4. The distance
    // exceeds the old radius here, so the division below is never by zero.
    const float grown = (distance + radius) / 2;
    for (int k = 0; k < 3; ++k) centre[k] = ((distance - grown) * point[k] + grown * centre[k]) / distance;
    radius = grown;
    squaredRadius = grown * grown;
  }
}

VolumeTest BoundingSphere::frustumTest(const Matrix4& objectToClip) const {
  VolumeTest result = VolumeTest::Inside;
  for (const std::array<float, 4>& plane : ExtractFrustumPlanes(objectToClip, true)) {
    const float distance = Evaluate(plane, centre);
    // With radius 2, a distance of -3 is outside, 1 is intersecting, and 2 still counts as inside.
    if (distance < -radius) return VolumeTest::Outside;
    if (distance < radius) result = VolumeTest::Intersecting;
  }
  return result;
}

BoundingVolume* CreateBoundingVolume(BlockPool& pool, BoundingVolume::Kind kind) {
  return kind == BoundingVolume::Kind::Box ? MakeIn(pool, BoundingBox()) : MakeIn(pool, BoundingSphere());
}

// Needs the pool that the volume came from. The destructor is called by hand because the object
// was built with placement new.
void DestroyBoundingVolume(BlockPool& pool, BoundingVolume* volume) {
  if (!volume) return;
  volume->~BoundingVolume();
  pool.free(volume);
}

Matrix4 ObjectToClipMatrix(GLStateRecord& state) {
  context::MatrixState& matrices = state.transform.matrices;
  // The modelview matrix stands on the right, so it applies to a point first.
  return matrices.stack({context::MatrixKind::Projection, 0}).top() *
         matrices.stack({context::MatrixKind::Modelview, 0}).top();
}

}  // namespace vek::gl
