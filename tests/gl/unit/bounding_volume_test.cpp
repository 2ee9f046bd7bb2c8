/*
 * Builds boxes and spheres from indexed vertices and checks their extents and their verdict
 * against a view. Around lays the points out as interleaved vertices and calls build, so each test
 * states just positions and, where it matters, indices. The view is a matrix, and a volume is
 * inside, outside or intersecting. The last test covers merging and the creation of volumes in a
 * pool.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/block_pool.h"
#include "gl/dlist/opt/bounding_volume.h"

namespace vek {

using gl::BoundingBox;
using gl::BoundingVolume;
using gl::VolumeTest;

namespace {

struct Vertex {
  float position[3];
  /// Something else in the vertex, which the volumes must step over.
  float other = 99;
};

// Without indices each point is named once, in order. The vertex array dies at the return, so the
// volume may rely on nothing but what build has worked out from it.
template <class Volume>
Volume Around(std::initializer_list<std::array<float, 3>> points, std::vector<uint16_t> indices = {}) {
  std::vector<Vertex> vertices;
  for (const auto& p : points) vertices.push_back({{p[0], p[1], p[2]}});
  if (indices.empty())
    for (uint16_t i = 0; i < vertices.size(); ++i) indices.push_back(i);
  Volume volume;
  volume.build(reinterpret_cast<const std::byte*>(vertices.data()), sizeof(Vertex), indices);
  return volume;
}

/// The view of glOrtho(-1, 1, -1, 1, -1, 1) with the identity modelview: the cube of side 2.
const Matrix4 kUnitCube;

TEST(BoundingVolumes, BoxesHoldTheVerticesThatTheIndicesName) {
  // Vertex 2 is named by no index.
  const auto box = Around<BoundingBox>({{1, -2, 3}, {-4, 5, 0}, {100, 100, 100}, {0, 0, -6}}, {0, 1, 3, 1});
  // Vertices 0, 1 and 3 count, and naming vertex 1 twice changes nothing. A 100 here would mean
  // that vertex 2 was read.
  EXPECT_EQ(box.minimum, (std::array<float, 3>{-4, -2, -6}));
  EXPECT_EQ(box.maximum, (std::array<float, 3>{1, 5, 3}));
}

// A box that ends exactly on a side counts as inside when it lies within, from -1 to -0.5, but as
// intersecting when it lies beyond, from -2 to -1. Flat boxes are valid too.
TEST(BoundingVolumes, AreJudgedAgainstTheViewByTheirFarthestCorners) {
  const struct {
    const char* name;
    std::array<float, 3> low, high;
    VolumeTest box;
  } kCases[] = {
      {"inside", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, VolumeTest::Inside},
      {"beyond the right side", {1.5f, -0.5f, 0}, {2, 0.5f, 0}, VolumeTest::Outside},
      {"behind the near plane", {0, 0, -3}, {0.2f, 0.2f, -2}, VolumeTest::Outside},
      {"across the top", {0, 0.5f, 0}, {0.2f, 1.5f, 0}, VolumeTest::Intersecting},
      {"touching the left side from inside", {-1, 0, 0}, {-0.5f, 0.2f, 0}, VolumeTest::Inside},
      {"touching it from outside", {-2, 0, 0}, {-1, 0.2f, 0}, VolumeTest::Intersecting},
      {"around the whole view", {-5, -5, -5}, {5, 5, 5}, VolumeTest::Intersecting},
  };
  for (const auto& c : kCases) {
    const auto box = Around<BoundingBox>({c.low, c.high});
    EXPECT_EQ(box.frustumTest(kUnitCube), c.box) << c.name;
  }
  // A translation that moves the box into view.
  Matrix4 moved;
  // Takes the box from 1.5 to 2 on x to -0.25 to 0.25.
  moved.translate(-1.75f, 0, 0);
  EXPECT_EQ(Around<BoundingBox>({{1.5f, -0.5f, 0}, {2, 0.5f, 0}}).frustumTest(moved), VolumeTest::Inside);
}

TEST(BoundingVolumes, SpheresAreOutsideOnlyBeyondTheirRadius) {
  const auto sphere = Around<gl::BoundingSphere>({{2, 0, 0}, {3, 0, 0}});
  EXPECT_FLOAT_EQ(sphere.centre[0], 2.5f);
  EXPECT_FLOAT_EQ(sphere.radius, 0.5f);
  EXPECT_EQ(sphere.frustumTest(kUnitCube), VolumeTest::Outside);
  // Its centre exactly one radius beyond the right side.
  EXPECT_EQ(Around<gl::BoundingSphere>({{1, 0, 0}, {2, 0, 0}}).frustumTest(kUnitCube), VolumeTest::Intersecting);
  EXPECT_EQ(Around<gl::BoundingSphere>({{-0.1f, 0, 0}, {0.1f, 0, 0}}).frustumTest(kUnitCube), VolumeTest::Inside);

  // The growing pass takes in what the first guess missed.
  const auto grown = Around<gl::BoundingSphere>({{-1, 0, 0}, {1, 0, 0}, {0, 0.9f, 0}, {0.7f, 0.7f, 0.7f}});
  // The last point lies about 1.21 from the origin, so a unit sphere around the first two would
  // miss it. The factor allows for rounding.
  for (const std::array<float, 3>& p : {std::array<float, 3>{-1, 0, 0}, {1, 0, 0}, {0, 0.9f, 0}, {0.7f, 0.7f, 0.7f}}) {
    const float dx = p[0] - grown.centre[0], dy = p[1] - grown.centre[1], dz = p[2] - grown.centre[2];
    EXPECT_LE(std::sqrt(dx * dx + dy * dy + dz * dz), grown.radius * 1.0001f);
  }
}

TEST(BoundingVolumes, BoxesGrowByMergingAndAreMadeInThePool) {
  // Declared before the pool, so that it outlives it.
  PrivateHeap heap;
  BlockPool pool(heap);
  ASSERT_TRUE(pool.init(0, std::array<uint32_t, 2>{64, 256}));
  const auto box = Around<BoundingBox>({{0, 0, 0}, {1, 1, 1}});
  BoundingBox copy = box;
  // This box lies within the first one, so the merge must change nothing.
  copy.merge(Around<BoundingBox>({{0.2f, 0.2f, 0.2f}, {0.5f, 0.5f, 0.5f}}));
  EXPECT_EQ(copy.maximum, box.maximum);
  copy.merge(Around<BoundingBox>({{-2, 0.5f, 0}, {0.5f, 3, 0.5f}}));
  EXPECT_EQ(copy.minimum, (std::array<float, 3>{-2, 0, 0}));
  EXPECT_EQ(copy.maximum, (std::array<float, 3>{1, 3, 1}));
  for (const auto kind : {BoundingVolume::Kind::Box, BoundingVolume::Kind::Sphere}) {
    BoundingVolume* volume = gl::CreateBoundingVolume(pool, kind);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->kind(), kind);
    gl::DestroyBoundingVolume(pool, volume);
  }
}

}  // namespace
}  // namespace vek
