/*
 * Runs the triangle loops on small batches in ordinary memory and compares the index runs they
 * draw. A test sets the polygon mode in the render copy, then Draw fills in the target's
 * callbacks, picks a loop by two-sidedness and flat shading, and collects the runs. Vertices that
 * a loop copies stay in the fixture afterwards, so colours can be looked up through the drawn
 * indices. The last test calls BuildPolygonIndices directly and needs no fixture.
 */
#include "jit/draw/triangle_loops.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vek::jit {

using hw::HwPrimitive;

namespace {

/// Position, front primary and back primary colour.
struct LoopVertex {
  // Four floats take bytes 0 to 15, which puts the front colour at 16 and the back colour at 20;
  // the fixture's colorOffsets must match this order.
  std::array<float, 4> position;
  uint32_t front = 0;
  uint32_t back = 0;
};
constexpr uint32_t kStride = sizeof(LoopVertex);

struct DrawnRun {
  HwPrimitive primitive;
  std::vector<uint32_t> indices;
  // Set when this run carries on the outline of the run before it, as after a hidden side.
  bool continuesOutline = false;

  bool operator==(const DrawnRun&) const = default;
  // Lets a failed comparison print its runs; " on" marks one that continues an outline.
  friend std::ostream& operator<<(std::ostream& out, const DrawnRun& run) {
    out << static_cast<int>(run.primitive) << (run.continuesOutline ? " on" : "") << " {";
    for (const uint32_t index : run.indices) out << " " << index;
    return out << " }";
  }
};

/// A batch of processed vertices with room for the copies that a loop appends after them.
class TriangleLoops : public ::testing::Test {
 protected:
  void SetUp() override {
    copy.polygonMode = ResolvedPolygonMode::Fill;
    // The target points at the member, so a test may change the copy after SetUp and the loops
    // will see it.
    target.copy = &copy;
    target.stride = kStride;
    // 0 marks a colour that the vertex does not have, since the position lies there.
    target.colorOffsets = {16, 0, 20, 0};
  }

  // The triangles come as three indices each, and edges holds one byte per triangle; without edges
  // the loop gets a null pointer. The processed vertices replace those of an earlier call, so a
  // test can draw repeatedly from fresh data.
  std::vector<DrawnRun> Draw(std::vector<LoopVertex> processed, std::vector<uint32_t> triangles, bool twoSided,
                             bool flat, std::vector<uint8_t> edges = {}) {
    vertices = std::move(processed);
    const size_t batch = vertices.size();
    // target.vertices points into this storage, so appending must not move it. Reserving three
    // copies for every index lets the resize in the callback grow in place.
    vertices.reserve(batch + 3 * triangles.size());
    target.vertices = reinterpret_cast<const std::byte*>(vertices.data());
    // Hands the loop the memory for its copies together with the index of the first one: after a
    // batch of 4 vertices, the first copy is vertex 4.
    target.appendVertices = [this](uint32_t count) -> std::optional<AppendedVertices> {
      const auto first = static_cast<uint32_t>(vertices.size());
      vertices.resize(vertices.size() + count);
      return AppendedVertices{reinterpret_cast<std::byte*>(vertices.data() + first), first};
    };
    // Separate lines need two indices for each corner, which this room more than covers. The size
    // stays fixed, because the loop writes through a raw pointer.
    std::vector<uint32_t> written(8 * triangles.size() + 4);
    std::vector<DrawnRun> runs;
    // Refers to locals of this call, so Draw sets it anew each time.
    target.drawRun = [&](HwPrimitive primitive, uint32_t byteOffset, uint32_t count, bool continuesOutline) {
      // Byte offsets start at the call's drawOffset of 64 and an index takes 4 bytes, so offset 76
      // means the fourth index, number 3.
      const uint32_t first = (byteOffset - 64) / 4;
      runs.push_back({primitive, {written.begin() + first, written.begin() + first + count}, continuesOutline});
    };
    const TriangleLoopCall<uint32_t> call{.drawOffset = 64,
                                          .triangleCount = static_cast<uint32_t>(triangles.size() / 3),
                                          .triangles = triangles.data(),
                                          .write = written.data(),
                                          .edgeFlags = edges.empty() ? nullptr : edges.data(),
                                          .mode = mode,
                                          .joinedOutlines = joinedOutlines};
    SelectTriangleLoop<uint32_t>(twoSided, flat)(target, call);
    return runs;
  }

  SoftVapRenderCopy copy;
  TriangleLoopTarget target;
  std::vector<LoopVertex> vertices;
  HwPrimitive mode = HwPrimitive::Triangles;
  bool joinedOutlines = false;
};

// Vertices 0-2 counter-clockwise, 3 to the right of vertex 1.
std::vector<LoopVertex> Quad() {
  // Each colour names its side and vertex: 0xF2 is the front colour of vertex 2, 0xB2 its back
  // colour.
  return {
      {{0, 0, 0, 1}, 0xF0, 0xB0}, {{1, 0, 0, 1}, 0xF1, 0xB1}, {{0, 1, 0, 1}, 0xF2, 0xB2}, {{1, 1, 0, 1}, 0xF3, 0xB3}};
}

TEST_F(TriangleLoops, ModesByFacingDrawOneRunPerChangeInTriangleOrder) {
  copy.polygonMode = ResolvedPolygonMode::ByFacing;
  // The first mode is for front faces and the second for back faces. The fronts are filled and the
  // back is outlined, and the two filled triangles stay apart in separate runs because the outline
  // lies between them in the order.
  copy.polygonModes = {hw::HwPolygonMode::Fill, hw::HwPolygonMode::Line};
  // Front, back, front.
  const auto runs = Draw(Quad(), {0, 1, 2, 1, 2, 3, 1, 3, 2}, false, false);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].primitive, HwPrimitive::Triangles);
  EXPECT_EQ(runs[0].indices, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(runs[1].primitive, HwPrimitive::Lines);
  // Each side runs from the vertex that starts it, so that the pixel it leaves out is where the next side begins.
  EXPECT_EQ(runs[1].indices, (std::vector<uint32_t>{1, 2, 2, 3, 3, 1}));
  EXPECT_EQ(runs[2].indices, (std::vector<uint32_t>{1, 3, 2}));
}

TEST_F(TriangleLoops, DegenerateTrianglesFaceFront) {
  // The points lie on one line, so any triangle of them has no area. The last has a negative zero
  // as its x, to bring in a zero of the other sign.
  std::vector<LoopVertex> line{{{0, 0, 0, 1}}, {{1, 0, 0, 1}}, {{2, 0, 0, 1}}, {{-0.0f, 0, 0, 1}}};
  target.vertices = reinterpret_cast<const std::byte*>(line.data());
  const uint32_t zero[] = {0, 1, 2}, negativeZero[] = {3, 0, 1};
  EXPECT_FALSE(TriangleFacing(target, zero));
  EXPECT_FALSE(TriangleFacing(target, negativeZero));
  // A zero area counts as counter-clockwise, so once clockwise is the front, the same triangle
  // faces back.
  copy.frontFace = device::HwWinding::Clockwise;
  EXPECT_TRUE(TriangleFacing(target, zero));
}

TEST_F(TriangleLoops, BackFacesShowTheirBackColors) {
  // Filled and smooth: every copy of the clockwise triangle has its own back colour.
  auto runs = Draw(Quad(), {0, 2, 1}, true, false);
  ASSERT_EQ(runs.size(), 1u);
  const std::vector<uint32_t> expectedBack{0xB0, 0xB2, 0xB1};
  // The indices lead to the drawn vertices, whose front field must now hold the back colour:
  // corners 0, 2, 1 give 0xB0, 0xB2, 0xB1.
  for (unsigned k = 0; k < 3; ++k) EXPECT_EQ(vertices[runs[0].indices[k]].front, expectedBack[k]) << k;
  // As flat lines: both ends of every line carry the provoking vertex's back colour.
  copy.polygonMode = ResolvedPolygonMode::Lines;
  runs = Draw(Quad(), {0, 2, 1}, true, true);
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(runs[0].indices.size(), 6u);
  // Odd places are the second ends of the three lines. The triangle's third corner is vertex 1,
  // hence 0xB1.
  for (size_t k = 1; k < 6; k += 2) EXPECT_EQ(vertices[runs[0].indices[k]].front, 0xB1u) << k;
}

TEST_F(TriangleLoops, FlatPointsAndLinesTakeTheThirdVertexColor) {
  for (const auto mode : {ResolvedPolygonMode::Points, ResolvedPolygonMode::Lines}) {
    copy.polygonMode = mode;
    const auto runs = Draw(Quad(), {0, 1, 2}, false, true);
    ASSERT_EQ(runs.size(), 1u);
    // A point takes one index per corner and a line two. Starting at step - 1 therefore visits
    // places 0, 1, 2 for points and 1, 3, 5 for lines.
    const size_t step = mode == ResolvedPolygonMode::Points ? 1 : 2;
    for (size_t k = step - 1; k < runs[0].indices.size(); k += step)
      EXPECT_EQ(vertices[runs[0].indices[k]].front, 0xF2u) << static_cast<int>(mode) << " " << k;
    EXPECT_EQ(runs[0].indices.size(), 3 * step);
  }
}

TEST_F(TriangleLoops, EdgeFlagsChooseTheSidesAndPoints) {
  struct Case {
    ResolvedPolygonMode mode;
    uint8_t edges;
    std::vector<uint32_t> indices;  // Empty: nothing is drawn.
  };
  // For lines, bit k shows the side from corner k to the next: 0b101 keeps 0-1 and 2-0. For
  // points, bit k shows corner k itself: 0b110 keeps 1 and 2. Filled triangles ignore the flags.
  const Case kCases[] = {
      {ResolvedPolygonMode::Lines, 0, {}},
      {ResolvedPolygonMode::Points, 0, {}},
      {ResolvedPolygonMode::Lines, 0b101, {0, 1, 2, 0}},
      {ResolvedPolygonMode::Points, 0b110, {1, 2}},
      {ResolvedPolygonMode::Fill, 0, {0, 1, 2}},
  };
  for (const Case& c : kCases) {
    copy.polygonMode = c.mode;
    const auto runs = Draw(Quad(), {0, 1, 2}, false, false, {c.edges});
    // With nothing to show, the loop must not draw at all, not even a run of no indices.
    if (c.indices.empty()) {
      EXPECT_TRUE(runs.empty()) << static_cast<int>(c.mode);
      continue;
    }
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].indices, c.indices) << static_cast<int>(c.mode) << " " << int{c.edges};
  }
}

/// Under a stipple each polygon's outline is one strip in the order of its corners, although the conversion puts the
/// provoking vertex last in each triangle; a side that is not shown splits the strip, and the rest goes on with it.
TEST_F(TriangleLoops, JoinedOutlinesRunRoundEachPolygonInOrder) {
  struct Case {
    const char* name;
    HwPrimitive mode;
    std::vector<uint32_t> triangles;
    std::vector<uint8_t> edges;
    std::vector<DrawnRun> runs;
  };
  constexpr HwPrimitive kStrip = HwPrimitive::LineStrip;
  // In the first quad, 0b101 on triangle 0, 1, 3 shows 0-1 and 3-0 and hides the diagonal 1-3;
  // 0b011 on 1, 2, 3 shows 1-2 and 2-3. Joined from corner 0 they give 0, 1, 2, 3, 0. In the
  // polygon with a hidden side, 2-3 is missing, so the strip ends at 2 and a continuing one starts
  // at 3.
  const Case kCases[] = {
      {"quads",
       HwPrimitive::Quads,
       {0, 1, 3, 1, 2, 3, 4, 5, 7, 5, 6, 7},
       {0b101, 0b011, 0b101, 0b011},
       {{kStrip, {0, 1, 2, 3, 0}}, {kStrip, {4, 5, 6, 7, 4}}}},
      {"quad strip",
       HwPrimitive::QuadStrip,
       {0, 1, 3, 2, 0, 3, 2, 3, 5, 4, 2, 5},
       {0b011, 0b101, 0b011, 0b101},
       {{kStrip, {0, 1, 3, 2, 0}}, {kStrip, {2, 3, 5, 4, 2}}}},
      {"polygon",
       HwPrimitive::Polygon,
       {1, 2, 0, 2, 3, 0, 3, 4, 0},
       {0b101, 0b001, 0b011},
       {{kStrip, {0, 1, 2, 3, 4, 0}}}},
      {"polygon with a hidden side",
       HwPrimitive::Polygon,
       {1, 2, 0, 2, 3, 0, 3, 4, 0},
       {0b101, 0b000, 0b011},
       {{kStrip, {0, 1, 2}}, {kStrip, {3, 4, 0}, true}}},
      {"triangles", HwPrimitive::Triangles, {0, 1, 2, 3, 4, 5}, {}, {{kStrip, {0, 1, 2, 0}}, {kStrip, {3, 4, 5, 3}}}},
      // The second triangle of the first quad was culled: the next quad is one of its own all the same.
      {"a quad's half",
       HwPrimitive::Quads,
       {0, 1, 3, 4, 5, 7, 5, 6, 7},
       {0b101, 0b101, 0b011},
       {{kStrip, {0, 1}}, {kStrip, {3, 0}, true}, {kStrip, {4, 5, 6, 7, 4}}}},
  };
  copy.polygonMode = ResolvedPolygonMode::Lines;
  joinedOutlines = true;
  for (const Case& c : kCases) {
    mode = c.mode;
    // Zeroed vertices are enough, since the comparison looks at indices and not at positions or
    // colours.
    EXPECT_EQ(Draw(std::vector<LoopVertex>(8), c.triangles, false, false, c.edges), c.runs) << c.name;
  }
  // Apart, the sides are pairs in triangle order.
  joinedOutlines = false;
  mode = HwPrimitive::Quads;
  EXPECT_EQ(Draw(std::vector<LoopVertex>(4), {0, 1, 3, 1, 2, 3}, false, false, {0b101, 0b011}),
            (std::vector<DrawnRun>{{HwPrimitive::Lines, {0, 1, 3, 0, 1, 2, 2, 3}}}));
}

TEST(PolygonIndices, ClippedPolygonsByMode) {
  const std::vector<LoopVertex> polygon{{{0, 0, 0, 1}}, {{1, 0, 0, 1}}, {{1, 1, 0, 1}}, {{0, 1, 0, 1}}};
  const auto* vertices = reinterpret_cast<const std::byte*>(polygon.data());
  struct Case {
    ResolvedPolygonMode mode;
    uint32_t count;
    uint32_t mask;
    HwPrimitive primitive;
    std::vector<uint16_t> indices;
  };
  // Indices count from the base 10. Mask 0b1001 shows side 0, from 10 to 11, and side 3, which
  // wraps from 13 back to 10. With a single vertex the next one is itself, giving 10, 10.
  const Case kCases[] = {
      {ResolvedPolygonMode::Fill, 4, 0, HwPrimitive::TriangleFan, {10, 11, 12, 13}},
      {ResolvedPolygonMode::Lines, 4, 0b1001, HwPrimitive::Lines, {10, 11, 13, 10}},
      {ResolvedPolygonMode::Lines, 1, 0b1, HwPrimitive::Lines, {10, 10}},
      // Points are never filled: only the vertices that start a shown side.
      {ResolvedPolygonMode::Points, 4, 0b0110, HwPrimitive::Points, {11, 12}},
  };
  for (const Case& c : kCases) {
    SoftVapRenderCopy copy;
    copy.polygonMode = c.mode;
    std::vector<uint16_t> written(16);
    // No case expects quads, so the check passes only if the function sets the primitive.
    HwPrimitive primitive = HwPrimitive::Quads;
    const uint32_t n = BuildPolygonIndices<uint16_t>(copy, ClippedClass::Polygon, vertices, kStride, c.count, c.mask,
                                                     c.mask, 10, written.data(), primitive);
    // Cut to the returned count, so that the comparison also catches too many or too few indices.
    written.resize(n);
    EXPECT_EQ(primitive, c.primitive) << static_cast<int>(c.mode);
    EXPECT_EQ(written, c.indices) << static_cast<int>(c.mode);
  }
  // A clipped line keeps its two vertices.
  SoftVapRenderCopy copy;
  std::vector<uint32_t> written(4);
  HwPrimitive primitive = HwPrimitive::Points;
  // The masks are 0, yet the line is drawn: edge flags do not hide it. From base 7 its second
  // index is 8.
  EXPECT_EQ(
      BuildPolygonIndices<uint32_t>(copy, ClippedClass::Line, vertices, kStride, 2, 0, 0, 7, written.data(), primitive),
      2u);
  EXPECT_EQ(primitive, HwPrimitive::Lines);
  EXPECT_EQ(written[1], 8u);
}

}  // namespace
}  // namespace vek::jit
