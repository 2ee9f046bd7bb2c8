#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/matrix4.h"
#include "context/fwd.h"

namespace vek {
class BlockPool;
}  // namespace vek

namespace vek::gl {

/// Planes (a, b, c, d) in the order left, right, bottom, top, near, far. A point lies on the inner side of a plane
/// where a·x + b·y + c·z + d is not below 0.
using FrustumPlanes = std::array<std::array<float, 4>, 6>;

/// The planes of the view volume in the space that `matrix` maps into clip coordinates; normalised planes give true
/// distances.
FrustumPlanes ExtractFrustumPlanes(const Matrix4& matrix, bool normalise);

enum class VolumeTest : uint8_t { Outside, Inside, Intersecting };

/// Where the captured vertices of an optimised list's draw lie, so that a draw that cannot be seen is skipped. Made in
/// the list heap's pool, and given back there with `DestroyBoundingVolume`.
class BoundingVolume {
 public:
  enum class Kind : uint8_t { Box, Sphere };

  explicit BoundingVolume(Kind kind) : kind_(kind) {}
  virtual ~BoundingVolume() = default;

  Kind kind() const { return kind_; }

  /// Fits the volume to the vertices that `indices` name, whose positions are three floats at `vertices` plus the index
  /// times `stride`. There must be an index.
  virtual void build(const std::byte* vertices, uint32_t stride, std::span<const uint16_t> indices) = 0;
  /// Against the view volume of `objectToClip`, the product of the projection and the modelview.
  virtual VolumeTest frustumTest(const Matrix4& objectToClip) const = 0;
  /// Against the user clip planes that are on.
  virtual VolumeTest clipPlaneTest(GLStateRecord& state) const = 0;
  /// Grows to hold `other` too, which is of the same kind.
  virtual void merge(const BoundingVolume& other) = 0;

 private:
  Kind kind_;
};

class BoundingBox final : public BoundingVolume {
 public:
  BoundingBox() : BoundingVolume(Kind::Box) {}
  BoundingBox(const BoundingBox& other) = default;
  BoundingBox& operator=(const BoundingBox& other) = default;

  void build(const std::byte* vertices, uint32_t stride, std::span<const uint16_t> indices) override;
  VolumeTest frustumTest(const Matrix4& objectToClip) const override;
  VolumeTest clipPlaneTest(GLStateRecord& state) const override;
  void merge(const BoundingVolume& other) override;

  std::array<float, 3> minimum{};
  std::array<float, 3> maximum{};
};

/// A sphere that holds every vertex, found by growing one that holds the two furthest extreme points.
class BoundingSphere final : public BoundingVolume {
 public:
  BoundingSphere() : BoundingVolume(Kind::Sphere) {}

  void build(const std::byte* vertices, uint32_t stride, std::span<const uint16_t> indices) override;
  VolumeTest frustumTest(const Matrix4& objectToClip) const override;
  /// A sphere is never judged against clip planes: always inside.
  VolumeTest clipPlaneTest(GLStateRecord&) const override { return VolumeTest::Inside; }
  /// Spheres are not merged.
  void merge(const BoundingVolume&) override {}

  std::array<float, 3> centre{};
  float radius = 0;
};

/// A volume of `kind` in `pool`, unbuilt; null when the pool has no room.
BoundingVolume* CreateBoundingVolume(BlockPool& pool, BoundingVolume::Kind kind);
/// Null is ignored.
void DestroyBoundingVolume(BlockPool& pool, BoundingVolume* volume);

/// The product of the projection and the modelview matrix on top of their stacks.
Matrix4 ObjectToClipMatrix(GLStateRecord& state);

}  // namespace vek::gl
