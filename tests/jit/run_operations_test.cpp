#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "jit/chunk_workers.h"
#include "jit/run.h"
#include "jit_fixture.h"
#include "support/il_text.h"

namespace vek::test {
namespace {

using jit::JitResult;

/// A processed vertex as the test program writes it: position, then the colour's bytes.
struct Vertex {
  Vec4 position;
  std::array<uint8_t, 4> color{};
};

/// What the operations and the clipper hand on.
struct Drawn {
  struct Run {
    uint32_t type, byteOffset, count;
  };
  struct Polygon {
    uint32_t type;
    std::vector<Vertex> vertices;
    uint32_t edgeMask;
    std::vector<std::byte> bytes;  ///< Every word of every vertex.
  };
  std::vector<Run> runs;
  std::vector<Polygon> polygons;

  static void DrawRun(void* owner, uint32_t type, uint32_t byteOffset, uint32_t count) {
    static_cast<Drawn*>(owner)->runs.push_back({type, byteOffset, count});
  }
  static void DrawPolygon(void* owner, const std::byte* vertices, uint32_t type, uint32_t count, uint32_t stride,
                          uint32_t edgeMask, uint32_t /*cornerMask*/, uint32_t /*primitive*/) {
    Polygon polygon{type, {}, edgeMask, {vertices, vertices + size_t{count} * stride}};
    for (uint32_t v = 0; v < count; ++v) {
      Vertex vertex;
      std::memcpy(&vertex.position, vertices + size_t{v} * stride, 16);
      std::memcpy(vertex.color.data(), vertices + size_t{v} * stride + 16, 4);
      polygon.vertices.push_back(vertex);
    }
    static_cast<Drawn*>(owner)->polygons.push_back(polygon);
  }
};

// Every operation on both roads: the code road assembles lines and scans index ranges with its fixed routines, and
// runs the program as generated code.
class RunOperations : public ::testing::TestWithParam<Road> {
 protected:
  RunOperations() : run(AssembleIl("vertex; mov pos0, v0; mov pricolor0, v1"), {}, 0, GetParam()) {}
  void SetUp() override {
    if (GetParam() == Road::TwoLaneCode && !HasPackedFloats())
      GTEST_SKIP() << "this processor has no packed-float instructions";
  }

  /// A guard band of twice the viewport on every side, and `planes` user planes.
  void SetViewport(std::vector<std::array<float, 4>> planes = {}) {
    jit::JitViewportRequest viewport{.context = &run.context(), .scales = {2, 2, 2, 2}};
    viewport.planeCount = static_cast<uint32_t>(planes.size());
    for (size_t p = 0; p < planes.size(); ++p) viewport.planes[p] = planes[p];
    viewport.output = {.owner = &drawn, .drawRun = Drawn::DrawRun, .drawPolygon = Drawn::DrawPolygon};
    ASSERT_EQ(jit::JitSetViewportState(viewport), JitResult::Ok);
  }

  /// Operation `operation` over the given positions (colours from `colors`, else white) and 16-bit indices.
  JitResult Operate(uint32_t operation, std::vector<Vec4> positions, std::vector<uint16_t> indices, uint32_t flags,
                    std::vector<Vec4> colors = {}, std::vector<uint8_t> edgeFlags = {}) {
    if (colors.empty()) colors.assign(positions.size(), Vec4{1, 1, 1, 1});
    const auto vertices = static_cast<uint32_t>(positions.size());
    run.setInput(0, std::move(positions));
    run.setInput(1, std::move(colors));
    input = std::move(indices);
    output.assign(input.size() + vertices + 8, 0xEEEE);
    outputEdges.assign(input.size() + 1, 0);
    inputEdges = std::move(edgeFlags);
    const uint32_t per = operation == 0 ? 3 : operation == 1 ? 2 : 1;
    request = {.flags = flags,
               .operation = operation,
               .count = operation == 2 ? vertices : static_cast<uint32_t>(input.size()) / per,
               .indexSize = 2,
               .inputIndices = input.empty() ? nullptr : input.data(),
               .outputIndices = output.data(),
               .inputEdgeFlags = inputEdges.empty() ? nullptr : inputEdges.data(),
               .outputEdgeFlags = outputEdges.data(),
               .lowestIndex = 0,
               .highestIndex = vertices - 1};
    return run.runOperation(request, vertices);
  }

  std::vector<uint16_t> Written(uint32_t entries) const { return {output.begin(), output.begin() + entries}; }

  JitProgramRun run;
  Drawn drawn;
  jit::JitRunRequest request;
  std::vector<uint16_t> input, output;
  std::vector<uint8_t> inputEdges, outputEdges;
};

constexpr uint32_t kAssemble = jit::kRunOpDropOutside | jit::kRunOpCountClipped;

void ExpectVertex(const Vertex& got, Vec4 position, const char* what) {
  for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(got.position[c], position[c]) << what << " component " << c;
}

TEST_P(RunOperations, ATriangleBeyondTheFarPlaneBecomesAQuadrilateral) {
  SetViewport();
  // The far vertex is at z = 2: both of its sides cross z = w half way. Colours go from red with alpha 0 to blue.
  ASSERT_EQ(Operate(0, {{0, 0, 0, 1}, {0.5f, 0, 0, 1}, {0, 0.5f, 2, 1}}, {0, 1, 2}, kAssemble,
                    {{1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 1}}, {0b001}),
            JitResult::Ok);
  EXPECT_EQ(request.primitivesWritten, 1u);
  EXPECT_EQ(request.primitivesToClip, 1u);
  EXPECT_TRUE(drawn.runs.empty());
  ASSERT_EQ(drawn.polygons.size(), 1u);
  const Drawn::Polygon& polygon = drawn.polygons[0];
  EXPECT_EQ(polygon.type, 0u);
  ASSERT_EQ(polygon.vertices.size(), 4u);
  ExpectVertex(polygon.vertices[0], {0, 0, 0, 1}, "first");
  ExpectVertex(polygon.vertices[1], {0.5f, 0, 0, 1}, "second");
  ExpectVertex(polygon.vertices[2], {0.25f, 0.25f, 1, 1}, "on the far side of the second");
  ExpectVertex(polygon.vertices[3], {0, 0.25f, 1, 1}, "on the far side of the first");
  // Half way from (255, 0, 0, 0) to (0, 0, 255, 255), alpha too; 127.5 rounds to the nearest byte above.
  EXPECT_EQ(polygon.vertices[3].color, (std::array<uint8_t, 4>{128, 0, 128, 128}));
  // Only the first side was drawn by the application; the side along the plane always shows.
  EXPECT_EQ(polygon.edgeMask, 0b0101u);
}

TEST_P(RunOperations, EdgesThatContinueAVisibleSideKeepItsFlag) {
  SetViewport();
  ASSERT_EQ(Operate(0, {{0, 0, 0, 1}, {0.5f, 0, 0, 1}, {0, 0.5f, 2, 1}}, {0, 1, 2}, kAssemble, {}, {0b111}),
            JitResult::Ok);
  ASSERT_EQ(drawn.polygons.size(), 1u);
  // First and second sides, the new one on the plane, and the rest of the third side from the new vertex.
  EXPECT_EQ(drawn.polygons[0].edgeMask, 0b1111u);
}

TEST_P(RunOperations, FlatTrianglesGiveNewVerticesTheProvokingColor) {
  SetViewport();
  ASSERT_EQ(Operate(0, {{0, 0, 0, 1}, {0.5f, 0, 0, 1}, {0, 0.5f, 2, 1}}, {0, 1, 2}, kAssemble | jit::kRunOpFlatColors,
                    {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0.5f}}),
            JitResult::Ok);
  ASSERT_EQ(drawn.polygons.size(), 1u);
  for (const Vertex& vertex : drawn.polygons[0].vertices)
    EXPECT_EQ(vertex.color, (std::array<uint8_t, 4>{0, 0, 255, 128}));
}

TEST_P(RunOperations, TrianglesGoToTheRunOrTheClipperByTheirCodes) {
  struct Case {
    const char* name;
    std::vector<Vec4> positions;
    std::vector<std::array<float, 4>> planes;
    uint32_t runs;  // Primitives drawn unclipped.
    uint32_t polygons;
  };
  const Case kCases[] = {
      {"inside", {{0, 0, 0, 1}, {0.5f, 0, 0, 1}, {0, 0.5f, 0, 1}}, {}, 1, 0},
      {"left of the frustum, inside the guard band", {{-1.5f, 0, 0, 1}, {0.5f, 0, 0, 1}, {0, 0.5f, 0, 1}}, {}, 1, 0},
      {"across the guard band", {{-3, 0, 0, 1}, {0, 0, 0, 1}, {0, 0.5f, 0, 1}}, {}, 0, 1},
      {"behind a user plane", {{0, 0, 0, 1}, {0.5f, 0, 0, 1}, {0, 0.5f, 0, 1}}, {{0, 0, 0, -1}}, 0, 0},
      {"beyond the far plane", {{0, 0, 2, 1}, {0.5f, 0, 3, 1}, {0, 0.5f, 2, 1}}, {}, 0, 0},
      {"across the near plane", {{0, 0, -2, 1}, {0.5f, 0, 0, 1}, {0, 0.5f, 0, 1}}, {}, 0, 1},
  };
  for (const Case& c : kCases) {
    drawn = {};
    SetViewport(c.planes);
    ASSERT_EQ(Operate(0, c.positions, {0, 1, 2}, kAssemble), JitResult::Ok) << c.name;
    uint32_t runs = 0;
    for (const Drawn::Run& r : drawn.runs) runs += r.count;
    EXPECT_EQ(runs, c.runs) << c.name;
    EXPECT_EQ(drawn.polygons.size(), c.polygons) << c.name;
  }
  // The guard band's own bit: the new vertices lie on x = -2w.
  drawn = {};
  SetViewport();
  ASSERT_EQ(Operate(0, {{-3, 0, 0, 1}, {0, 0, 0, 1}, {0, 0.5f, 0, 1}}, {0, 1, 2}, kAssemble), JitResult::Ok);
  ASSERT_EQ(drawn.polygons.size(), 1u);
  for (const Vertex& vertex : drawn.polygons[0].vertices) EXPECT_GE(vertex.position[0], -2.00001f);
  EXPECT_EQ(drawn.polygons[0].vertices.size(), 4u);
}

TEST_P(RunOperations, AVertexMadeOnAPlaneIsNeverCutByIt) {
  // One vertex beyond one side of the guard band, the others well inside: always a quadrilateral, even where
  // rounding puts a new vertex a little beyond the plane it was made on.
  SetViewport();
  uint32_t seed = 12345;
  const auto next = [&] { return (seed = seed * 1664525u + 1013904223u) / 4294967296.0f; };
  for (int i = 0; i < 300; ++i) {
    const float w0 = 1 + 3 * next(), w1 = 1 + 3 * next(), w2 = 1 + 3 * next();
    const int side = i % 4;
    const auto place = [&](float along, float across, float w) {
      Vec4 p{0, 0, 0, w};
      p[side / 2] = side % 2 ? along * w : -along * w;
      p[1 - side / 2] = across * w;
      return p;
    };
    drawn = {};
    ASSERT_EQ(Operate(0,
                      {place(2.1f + 3 * next(), next() - 0.5f, w0), place(next() - 0.5f, 0.5f, w1),
                       place(next() - 0.5f, -0.5f, w2)},
                      {0, 1, 2}, kAssemble),
              JitResult::Ok);
    ASSERT_EQ(drawn.polygons.size(), 1u) << i;
    EXPECT_EQ(drawn.polygons[0].vertices.size(), 4u) << i;
  }
}

TEST_P(RunOperations, UnclippedRunsSurroundAClippedTriangle) {
  SetViewport();
  // Triangles 0 and 2 are inside, triangle 1 crosses the far plane.
  ASSERT_EQ(Operate(0, {{0, 0, 0, 1}, {0.5f, 0, 0, 1}, {0, 0.5f, 0, 1}, {0, 0.5f, 2, 1}}, {0, 1, 2, 1, 3, 2, 2, 1, 0},
                    kAssemble),
            JitResult::Ok);
  ASSERT_EQ(drawn.runs.size(), 2u);
  EXPECT_EQ(drawn.runs[0].byteOffset, 0u);
  EXPECT_EQ(drawn.runs[0].count, 1u);
  EXPECT_EQ(drawn.runs[1].byteOffset, 12u);
  EXPECT_EQ(drawn.runs[1].count, 1u);
  EXPECT_EQ(drawn.polygons.size(), 1u);
  EXPECT_EQ(Written(9), (std::vector<uint16_t>{0, 1, 2, 1, 3, 2, 2, 1, 0}));
}

TEST_P(RunOperations, CullingKeepsOneWinding) {
  SetViewport();
  // Counter-clockwise first, then clockwise.
  const std::vector<Vec4> positions{{0, 0, 0, 1}, {0.5f, 0, 0, 1}, {0, 0.5f, 0, 1}};
  for (const uint32_t keep : {0u, uint32_t{jit::kRunOpKeepPositive}}) {
    ASSERT_EQ(Operate(0, positions, {0, 1, 2, 0, 2, 1}, kAssemble | jit::kRunOpCullFacing | keep), JitResult::Ok);
    EXPECT_EQ(request.primitivesWritten, 1u);
    EXPECT_EQ(Written(3), keep ? (std::vector<uint16_t>{0, 1, 2}) : (std::vector<uint16_t>{0, 2, 1}));
  }
}

TEST_P(RunOperations, ADeterminantOfNegativeZeroCountsAsZero) {
  // Every product of this triangle is zero, and each term of the sum -0.0: so is the determinant, which the
  // generated routine culls as the portable loop does, as zero.
  SetViewport();
  const std::vector<Vec4> positions{{0, 0, 0, -1}, {0, 0, 0, 1}, {-1, 1, 0, -1}};
  for (const uint32_t keep : {0u, uint32_t{jit::kRunOpKeepPositive}}) {
    ASSERT_EQ(Operate(0, positions, {0, 1, 2}, jit::kRunOpCullFacing | keep), JitResult::Ok);
    EXPECT_EQ(request.primitivesWritten, keep ? 1u : 0u);
  }
}

TEST_P(RunOperations, LinesAreShortenedOrDropped) {
  SetViewport();
  ASSERT_EQ(Operate(1, {{0, 0, 0, 1}, {0, 0, 3, 1}, {0.5f, 0, 2, 1}, {0, 0.5f, 3, 1}}, {0, 1, 2, 3}, kAssemble),
            JitResult::Ok);
  EXPECT_EQ(request.primitivesWritten, 1u);  // The second line lies wholly beyond the far plane.
  ASSERT_EQ(drawn.polygons.size(), 1u);
  EXPECT_EQ(drawn.polygons[0].type, 1u);
  ASSERT_EQ(drawn.polygons[0].vertices.size(), 2u);
  ExpectVertex(drawn.polygons[0].vertices[1], {0, 0, 1, 1}, "end on the far plane");
}

TEST_P(RunOperations, PointsInsideEveryPlaneAreGatheredAndDrawn) {
  SetViewport({{1, 0, 0, 0}});
  // Vertex 1 lies behind the user plane x >= 0.
  ASSERT_EQ(Operate(2, {{0.25f, 0, 0, 1}, {-0.5f, 0, 0, 1}, {0.75f, 0, 0, 1}}, {}, jit::kRunOpDropOutside),
            JitResult::Ok);
  EXPECT_EQ(request.primitivesWritten, 2u);
  EXPECT_EQ(Written(2), (std::vector<uint16_t>{0, 2}));
  ASSERT_EQ(drawn.runs.size(), 1u);
  EXPECT_EQ(drawn.runs[0].type, 2u);
  EXPECT_EQ(drawn.runs[0].count, 2u);
  Vec4 second;
  std::memcpy(&second, run.processed(1), 16);
  EXPECT_EQ(second[0], 0.75f);  // Vertex 2 moved up to the front.
}

TEST_P(RunOperations, PointsBesideTheFrustumPassTheBatchTestOnlyOnTheCodeRoad) {
  // Both lie beyond the left side, inside the guard band: the portable group drops the batch by that side, the code
  // road's groups test a batch by the bits that clip and keep both.
  SetViewport();
  const bool kept = GetParam() != Road::Interpreter;
  ASSERT_EQ(Operate(2, {{-1.5f, 0, 0, 1}, {-1.2f, 0, 0, 1}}, {}, jit::kRunOpDropOutside), JitResult::Ok);
  EXPECT_EQ(request.primitivesWritten, kept ? 2u : 0u);
  EXPECT_EQ(drawn.runs.size(), kept ? 1u : 0u);
  drawn = {};
  ASSERT_EQ(Operate(3, {{-1.5f, 0, 0, 1}, {-1.2f, 0, 0, 1}}, {1, 0}, jit::kRunOpDropOutside), JitResult::Ok);
  EXPECT_EQ(request.primitivesWritten, kept ? 2u : 0u);
  if (kept) {
    EXPECT_EQ(Written(2), (std::vector<uint16_t>{1, 0}));
  }
  // One beyond the far plane too: the batch still passes on the code road, and only the other point is written.
  drawn = {};
  ASSERT_EQ(Operate(2, {{-1.5f, 0, 2, 1}, {-1.2f, 0, 0, 1}}, {}, jit::kRunOpDropOutside), JitResult::Ok);
  EXPECT_EQ(request.primitivesWritten, kept ? 1u : 0u);
}

TEST_P(RunOperations, IndexedPointsFindTheirRangeAndStayInsideIt) {
  SetViewport();
  const std::vector<Vec4> positions{{9, 9, 9, 1}, {9, 9, 9, 1}, {0, 0, 0, 1}, {0.5f, 0, 0, 1}, {0, 0.5f, 0, 1}};
  ASSERT_EQ(Operate(3, positions, {4, 2, 3}, jit::kRunOpDropOutside | jit::kRunOpIndexRange), JitResult::Ok);
  EXPECT_EQ(request.lowestIndex, 2u);
  EXPECT_EQ(request.highestIndex, 4u);
  EXPECT_EQ(request.vertexOffset, 2);
  // Numbered from the lowest index, which the run processed first.
  EXPECT_EQ(Written(3), (std::vector<uint16_t>{2, 0, 1}));
  Vec4 first;
  std::memcpy(&first, run.processed(2), 16);
  EXPECT_EQ(first, (Vec4{0, 0, 0, 1}));
  ASSERT_EQ(drawn.runs.size(), 1u);
  EXPECT_EQ(drawn.runs[0].type, 3u);
  // An index past the range the caller gave reads its last vertex.
  drawn = {};
  ASSERT_EQ(Operate(0, positions, {2, 3, 4000}, kAssemble), JitResult::Ok);
  EXPECT_EQ(Written(3), (std::vector<uint16_t>{2, 3, 4}));
  // A point that the list names twice is drawn twice.
  drawn = {};
  ASSERT_EQ(Operate(3, positions, {4, 2, 4, 3}, jit::kRunOpDropOutside | jit::kRunOpIndexRange), JitResult::Ok);
  EXPECT_EQ(Written(4), (std::vector<uint16_t>{2, 0, 2, 1}));
}

TEST_P(RunOperations, EachRoadRunsItsOwnGroup) {
  constexpr jit::JitRunGroup kGroups[] = {jit::JitRunGroup::Portable, jit::JitRunGroup::Sse2, jit::JitRunGroup::Sse,
                                          jit::JitRunGroup::TwoLane};
  EXPECT_EQ(run.context().state.operationTable, &jit::RunOperations(kGroups[static_cast<int>(GetParam())]));
  // Strips and adjacency lists are the SSE2 group's alone.
  if (GetParam() == Road::GeneratedCode) return;
  SetViewport();
  for (uint32_t operation = 4; operation < jit::kRunOperations; ++operation)
    EXPECT_EQ(Operate(operation, {{0, 0, 0, 1}, {0, 0, 0, 1}}, {0, 1}, 0), JitResult::Unsupported) << operation;
}

/// The homogeneous determinant of a triangle's x, y and w, as culling forms it.
float Determinant(const Vec4& a, const Vec4& b, const Vec4& c) {
  return c[3] * (a[0] * b[1] - a[1] * b[0]) + b[3] * (a[1] * c[0] - a[0] * c[1]) + a[3] * (b[0] * c[1] - b[1] * c[0]);
}

// In the two-pass mode of culled triangles the position runs over the whole batch, assembly marks the vertices of the
// triangles it keeps, and the rest of the program runs only for the groups of four that hold a marked vertex: their
// vertices get what one pass gives them, and the outputs of the other groups are not written at all (their inputs
// are read past, so a later group still reads its own).
TEST(TwoPassRuns, TheRestRunsForTheGroupsOfKeptPrimitives) {
  constexpr uint32_t kVertices = 64;
  constexpr uint32_t kSplitStages = 0x4;
  const il::Program program = AssembleIl("vertex; mov pos0, v0; mul pricolor0, v1, v0.w");
  std::vector<Vec4> positions(kVertices, Vec4{0.5f, 0.5f, 0, 1}), colors(kVertices);
  for (uint32_t v = 0; v < kVertices; ++v) colors[v] = {static_cast<float>(v) / kVertices, 0.25f, 0.75f, 1};
  // Triangles at 0-2 (kept), 20-22 beyond the far plane (rejected), 40, 41, 62 (two groups), and 52, 51, 50 turned
  // the other way round.
  const std::vector<uint16_t> indices = {0, 1, 2, 20, 21, 22, 40, 41, 62, 52, 51, 50};
  for (const uint32_t first : {0u, 20u, 40u, 50u}) {
    const uint32_t second = first == 40 ? 41 : first + 1, third = first == 40 ? 62 : first + 2;
    positions[first] = {-0.5f, -0.5f, first == 20 ? 2.0f : 0.0f, 1};
    positions[second] = {0.5f, -0.5f, first == 20 ? 2.0f : 0.0f, 1};
    positions[third] = {0.0f, 0.5f, first == 20 ? 2.0f : 0.0f, 1};
  }
  const il::Register color{il::RegisterType::PriColor}, position{il::RegisterType::Pos};
  for (const uint32_t flags :
       {kAssemble | jit::kRunOpCullFacing, kAssemble | jit::kRunOpCullFacing | jit::kRunOpKeepPositive}) {
    std::vector<bool> used(kVertices, false);
    for (size_t k = 0; k < indices.size(); k += 3) {
      const Vec4 &a = positions[indices[k]], &b = positions[indices[k + 1]], &c = positions[indices[k + 2]];
      if (a[2] > 1) continue;
      const float d = Determinant(a, b, c);
      if ((flags & jit::kRunOpKeepPositive) ? d < 0 : !(d < 0)) continue;
      for (size_t v = k; v < k + 3; ++v) used[indices[v]] = true;
    }
    std::vector<uint16_t> written[2];
    JitProgramRun runs[] = {JitProgramRun(program, {}, kSplitStages, Road::GeneratedCode),
                            JitProgramRun(program, {}, kSplitStages, Road::GeneratedCode)};
    ASSERT_TRUE(runs[1].split() && runs[1].compiled());
    runs[1].programSet().samples.enabled = true;
    for (unsigned r = 0; r < 2; ++r) {
      Drawn drawn;
      jit::JitViewportRequest viewport{.context = &runs[r].context(), .scales = {2, 2, 2, 2}};
      viewport.output = {.owner = &drawn, .drawRun = Drawn::DrawRun, .drawPolygon = Drawn::DrawPolygon};
      ASSERT_EQ(jit::JitSetViewportState(viewport), JitResult::Ok);
      runs[r].setInput(0, positions);
      runs[r].setInput(1, colors);
      std::vector<uint16_t> input = indices;
      written[r].assign(indices.size(), 0xEEEE);
      jit::JitRunRequest request{.flags = flags,
                                 .count = static_cast<uint32_t>(indices.size() / 3),
                                 .inputIndices = input.data(),
                                 .outputIndices = written[r].data(),
                                 .highestIndex = kVertices - 1};
      ASSERT_EQ(runs[r].runOperation(request, kVertices), JitResult::Ok);
      EXPECT_EQ(request.primitivesWritten, flags & jit::kRunOpKeepPositive ? 2u : 1u);
    }
    EXPECT_EQ(written[0], written[1]);
    for (uint32_t v = 0; v < kVertices; ++v) {
      const uint32_t group = v / 4 * 4;
      const bool ran = used[group] || used[group + 1] || used[group + 2] || used[group + 3];
      const std::array<uint8_t, 4> untouched{0xCD, 0xCD, 0xCD, 0xCD};
      EXPECT_EQ(runs[1].colorOutput(color, v), ran ? runs[0].colorOutput(color, v) : untouched)
          << "vertex " << v << (flags & jit::kRunOpKeepPositive ? " keeping the positive" : "");
      const Vec4 got = runs[1].output(position, v);
      for (unsigned c = 0; c < 4; ++c) EXPECT_EQ(got[c], positions[v][c]) << "vertex " << v;
    }
  }
}

/// Triangles and lines that cross every plane, user planes too, some with a vertex on a plane, w near 0, or an
/// infinite or NaN coordinate, clipped on one road with the code road's clip routines and without them.
class ClipRoutineRoads : public ::testing::Test {
 protected:
  static constexpr const char* kProgram = "vertex; mov pos0, v0; mov pricolor0, v1; mov texcoord0, v2";
  static constexpr std::array<float, 4> kUserPlanes[] = {{1, 0.5f, 0, 0.3f}, {0, -1, 1, 0.8f}};

  struct Clipped {
    std::vector<Drawn::Run> runs;
    std::vector<Drawn::Polygon> polygons;
  };

  /// The primitives of `operation` (0 triangles, 1 lines) over `positions`, drawn in order, on `road`.
  static Clipped Clip(Road road, uint32_t contextFlags, uint32_t operation, uint32_t runFlags,
                      const std::vector<Vec4>& positions, bool expectRoutines) {
    JitProgramRun run(AssembleIl(kProgram), {}, contextFlags, road);
    Drawn drawn;
    jit::JitViewportRequest viewport{.context = &run.context(), .scales = {2, 2, 2, 2}};
    viewport.planeCount = static_cast<uint32_t>(std::size(kUserPlanes));
    for (size_t p = 0; p < std::size(kUserPlanes); ++p) viewport.planes[p] = kUserPlanes[p];
    viewport.output = {.owner = &drawn, .drawRun = Drawn::DrawRun, .drawPolygon = Drawn::DrawPolygon};
    EXPECT_EQ(jit::JitSetViewportState(viewport), JitResult::Ok);
    std::vector<Vec4> colors, coordinates;
    for (size_t v = 0; v < positions.size(); ++v) {
      const float f = static_cast<float>(v);
      colors.push_back({std::fmod(f * 0.37f, 1.0f), std::fmod(f * 0.61f, 1.0f), 1 - std::fmod(f * 0.13f, 1.0f), 0.5f});
      coordinates.push_back({f * 0.25f, -f, 1 / (f + 1), f * f});
    }
    const auto vertices = static_cast<uint32_t>(positions.size());
    run.setInput(0, positions);
    run.setInput(1, std::move(colors));
    run.setInput(2, std::move(coordinates));
    std::vector<uint16_t> input(vertices), output(vertices + 8);
    for (uint32_t v = 0; v < vertices; ++v) input[v] = static_cast<uint16_t>(v);
    const uint32_t per = operation == 0 ? 3 : 2;
    jit::JitRunRequest request{.flags = runFlags,
                               .operation = operation,
                               .count = vertices / per,
                               .indexSize = 2,
                               .inputIndices = input.data(),
                               .outputIndices = output.data(),
                               .lowestIndex = 0,
                               .highestIndex = vertices - 1};
    EXPECT_EQ(run.runOperation(request, vertices), JitResult::Ok);
    const jit::JitClipRoutines& routines = run.context().clipper.routines;
    EXPECT_EQ(routines.planes[5] && routines.colorLerp && routines.clipCode && routines.lerp, expectRoutines);
    return {drawn.runs, drawn.polygons};
  }
};

TEST_F(ClipRoutineRoads, TheCodeRoadsRoutinesGiveTheClippersOwnVertices) {
  uint32_t seed = 2024;
  const auto next = [&] { return (seed = seed * 1664525u + 1013904223u) / 4294967296.0f; };
  // Beyond each side of the guard band, on a side, near and far, w tiny, and values that no lerp keeps finite.
  const auto coordinate = [&](float w) {
    constexpr float kSpecial[] = {
        2, -2, 1, -1, 0, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    const float pick = next();
    if (pick < 0.06f) return kSpecial[static_cast<size_t>(next() * 7) % 7] * w;
    return (6 * next() - 3) * w;
  };
  std::vector<Vec4> positions;
  for (int v = 0; v < 600; ++v) {
    const float w = next() < 0.05f ? 1e-6f * next() : 0.5f + 2 * next();
    positions.push_back({coordinate(w), coordinate(w), coordinate(w), w});
  }
  for (const uint32_t operation : {0u, 1u})
    for (const uint32_t flags : {kAssemble, kAssemble | jit::kRunOpFlatColors}) {
      const Clipped own = Clip(Road::GeneratedCode, jit::kCompilePortableClipper, operation, flags, positions, false);
      const Clipped routines = Clip(Road::GeneratedCode, 0, operation, flags, positions, true);
      ASSERT_GT(own.polygons.size(), 40u) << "operation " << operation;
      ASSERT_EQ(routines.runs.size(), own.runs.size()) << "operation " << operation;
      for (size_t r = 0; r < own.runs.size(); ++r) {
        EXPECT_EQ(routines.runs[r].byteOffset, own.runs[r].byteOffset);
        EXPECT_EQ(routines.runs[r].count, own.runs[r].count);
      }
      ASSERT_EQ(routines.polygons.size(), own.polygons.size()) << "operation " << operation;
      for (size_t p = 0; p < own.polygons.size(); ++p) {
        EXPECT_EQ(routines.polygons[p].edgeMask, own.polygons[p].edgeMask) << "polygon " << p;
        EXPECT_EQ(routines.polygons[p].bytes, own.polygons[p].bytes) << "operation " << operation << ", polygon " << p;
      }
    }
}

/// What one request gives back and draws.
struct Outcome {
  JitResult result = JitResult::Ok;
  uint32_t written = 0, toClip = 0;
  std::vector<uint16_t> list;
  std::vector<uint8_t> edges;
  Drawn drawn;
};

struct Batch {
  uint32_t operation = 0;
  std::vector<Vec4> positions;
  std::vector<uint16_t> indices;
  uint32_t flags = 0;
  std::vector<uint8_t> edgeFlags;
  std::vector<std::array<float, 4>> planes;
  uint32_t count = 0;  ///< Primitives; 0: as many as the list holds.
  uint32_t strips = 0;
};

/// Runs `batch` on `run`, with colours that differ from vertex to vertex and a guard band of twice the viewport.
Outcome RunBatchOn(JitProgramRun& run, const Batch& batch) {
  Outcome out;
  jit::JitViewportRequest viewport{.context = &run.context(), .scales = {2, 2, 2, 2}};
  viewport.planeCount = static_cast<uint32_t>(batch.planes.size());
  for (size_t p = 0; p < batch.planes.size(); ++p) viewport.planes[p] = batch.planes[p];
  viewport.output = {.owner = &out.drawn, .drawRun = Drawn::DrawRun, .drawPolygon = Drawn::DrawPolygon};
  EXPECT_EQ(jit::JitSetViewportState(viewport), JitResult::Ok);
  const auto vertices = static_cast<uint32_t>(batch.positions.size());
  std::vector<Vec4> colors;
  for (uint32_t v = 0; v < vertices; ++v)
    colors.push_back({(v % 7) / 7.0f, (v % 13) / 13.0f, (v % 5) / 5.0f, (v % 3) / 3.0f});
  run.setInput(0, batch.positions);
  run.setInput(1, std::move(colors));
  std::vector<uint16_t> input = batch.indices;
  out.list.assign(std::max<size_t>(input.size(), 64) * 3 + vertices + 8, 0xEEEE);
  out.edges.assign(input.size() + 1, 0);
  std::vector<uint8_t> edgeFlags = batch.edgeFlags;
  const uint32_t flags = batch.flags;
  const uint32_t per = batch.operation == 0 ? 3 : batch.operation == 1 ? 2 : 1;
  jit::JitRunRequest request{.flags = batch.flags,
                             .operation = batch.operation,
                             .count = batch.count     ? batch.count
                                      : input.empty() ? vertices
                                                      : static_cast<uint32_t>(input.size()) / per,
                             .stripCount = batch.strips,
                             .indexSize = 2,
                             .inputIndices = input.empty() ? nullptr : input.data(),
                             .outputIndices = out.list.data(),
                             .inputEdgeFlags = edgeFlags.empty() ? nullptr : edgeFlags.data(),
                             .outputEdgeFlags = edgeFlags.empty() ? nullptr : out.edges.data(),
                             .highestIndex = vertices - 1};
  out.result = run.runOperation(request, vertices);
  out.written = request.primitivesWritten;
  out.toClip = request.primitivesToClip;
  // Past what was written the lists hold nothing that counts.
  // Vertices of each written primitive, by operation.
  constexpr uint32_t kDrawnPer[] = {3, 2, 1, 1, 1, 2, 2, 3, 3, 2, 2, 3, 3};
  const uint32_t drawnPer = kDrawnPer[batch.operation];
  out.list.resize(flags & jit::kRunOpNoIndices ? 0 : std::min<size_t>(out.list.size(), size_t{out.written} * drawnPer));
  out.edges.resize(edgeFlags.empty() ? 0 : std::min<size_t>(out.edges.size(), out.written));
  return out;
}

void ExpectSameOutcome(const Outcome& got, const Outcome& want, const std::string& what) {
  EXPECT_EQ(got.result, want.result) << what;
  EXPECT_EQ(got.written, want.written) << what;
  EXPECT_EQ(got.toClip, want.toClip) << what;
  EXPECT_EQ(got.list, want.list) << what;
  EXPECT_EQ(got.edges, want.edges) << what;
  ASSERT_EQ(got.drawn.runs.size(), want.drawn.runs.size()) << what;
  for (size_t r = 0; r < want.drawn.runs.size(); ++r) {
    EXPECT_EQ(got.drawn.runs[r].type, want.drawn.runs[r].type) << what << ", run " << r;
    EXPECT_EQ(got.drawn.runs[r].byteOffset, want.drawn.runs[r].byteOffset) << what << ", run " << r;
    EXPECT_EQ(got.drawn.runs[r].count, want.drawn.runs[r].count) << what << ", run " << r;
  }
  ASSERT_EQ(got.drawn.polygons.size(), want.drawn.polygons.size()) << what;
  for (size_t p = 0; p < want.drawn.polygons.size(); ++p) {
    EXPECT_EQ(got.drawn.polygons[p].type, want.drawn.polygons[p].type) << what << ", polygon " << p;
    EXPECT_EQ(got.drawn.polygons[p].edgeMask, want.drawn.polygons[p].edgeMask) << what << ", polygon " << p;
    EXPECT_EQ(got.drawn.polygons[p].bytes, want.drawn.polygons[p].bytes) << what << ", polygon " << p;
  }
}

/// Positions spread over the guard band and past it, some beyond the near or far plane, and a random list over them.
struct Scatter {
  std::vector<Vec4> positions;
  std::vector<uint16_t> indices;
  std::vector<uint8_t> edgeFlags;

  Scatter(uint32_t vertices, uint32_t entries, uint32_t seed) {
    const auto next = [&] { return (seed = seed * 1664525u + 1013904223u) / 4294967296.0f; };
    for (uint32_t v = 0; v < vertices; ++v) {
      const float w = 0.5f + next();
      positions.push_back({(5 * next() - 2.5f) * w, (5 * next() - 2.5f) * w, (2.4f * next() - 1.2f) * w, w});
    }
    for (uint32_t i = 0; i < entries; ++i) indices.push_back(static_cast<uint16_t>(next() * vertices));
    for (uint32_t i = 0; i < entries; ++i) edgeFlags.push_back(static_cast<uint8_t>(next() * 8));
  }
};

constexpr const char* kColorProgram = "vertex; mov pos0, v0; mov pricolor0, v1";

// Each code road's group gives what the portable group gives on the interpreter road, every bit of it: the lists,
// counts and edge flags that it writes and the runs and clipped polygons that it draws.
class GroupsAgree : public ::testing::TestWithParam<Road> {
 protected:
  void SetUp() override {
    if (GetParam() == Road::TwoLaneCode && !HasPackedFloats())
      GTEST_SKIP() << "this processor has no packed-float instructions";
  }

  void ExpectAgree(const Batch& batch, const std::string& what) {
    JitProgramRun portable(AssembleIl(kColorProgram), {}, 0, Road::Interpreter);
    JitProgramRun code(AssembleIl(kColorProgram), {}, 0, GetParam());
    ExpectSameOutcome(RunBatchOn(code, batch), RunBatchOn(portable, batch), what);
  }
};

TEST_P(GroupsAgree, OnTheEdgeCases) {
  const std::vector<Vec4> inside{{0, 0, 0, 1}, {0.5f, 0, 0, 1}, {0, 0.5f, 0, 1}};
  struct Case {
    const char* name;
    Batch batch;
    uint32_t written;
  };
  const Case kCases[] = {
      {"all beyond the far plane",
       {.operation = 0,
        .positions = {{0, 0, 2, 1}, {0.5f, 0, 3, 1}, {0, 0.5f, 2, 1}},
        .indices = {0, 1, 2, 2, 1, 0},
        .flags = kAssemble},
       0},
      {"one turned each way, culled",
       {.operation = 0, .positions = inside, .indices = {0, 1, 2, 0, 2, 1}, .flags = kAssemble | jit::kRunOpCullFacing},
       1},
      {"the other way kept",
       {.operation = 0,
        .positions = inside,
        .indices = {0, 1, 2, 0, 2, 1},
        .flags = kAssemble | jit::kRunOpCullFacing | jit::kRunOpKeepPositive},
       1},
      {"a point behind a user plane",
       {.operation = 2,
        .positions = {{0.25f, 0, 0, 1}, {-0.5f, 0, 0, 1}},
        .flags = jit::kRunOpDropOutside,
        .planes = {{1, 0, 0, 0}}},
       1},
      {"indexed points behind a user plane",
       {.operation = 3,
        .positions = {{0.25f, 0, 0, 1}, {-0.5f, 0, 0, 1}},
        .indices = {1, 0, 1},
        .flags = jit::kRunOpDropOutside,
        .planes = {{1, 0, 0, 0}}},
       1},
  };
  for (const Case& c : kCases) {
    ExpectAgree(c.batch, c.name);
    JitProgramRun code(AssembleIl(kColorProgram), {}, 0, GetParam());
    const Outcome outcome = RunBatchOn(code, c.batch);
    EXPECT_EQ(outcome.written, c.written) << c.name;
    if (c.written == 0) {
      EXPECT_TRUE(outcome.drawn.runs.empty() && outcome.drawn.polygons.empty()) << c.name;
    }
  }
}

TEST_P(GroupsAgree, OnScatteredBatches) {
  // A third of the vertices lie beside the frustum, some past the guard band, the near or the far plane; colours lerp
  // on the clipped polygons. A user plane cuts some of them too.
  const Scatter scatter(96, 360, 77);
  constexpr uint32_t kFlagSets[] = {
      kAssemble,
      kAssemble | jit::kRunOpCullFacing,
      kAssemble | jit::kRunOpCullFacing | jit::kRunOpKeepPositive | jit::kRunOpFlatColors,
      jit::kRunOpCountClipped | jit::kRunOpIndexRange,
      kAssemble | jit::kRunOpNoIndices,
  };
  for (const uint32_t operation : {0u, 1u, 2u, 3u})
    for (const uint32_t flags : kFlagSets) {
      Batch batch{.operation = operation, .positions = scatter.positions, .flags = flags};
      if (operation != 2) batch.indices = scatter.indices;
      if (operation == 0) batch.edgeFlags.assign(scatter.edgeFlags.begin(), scatter.edgeFlags.begin() + 120);
      if (flags & jit::kRunOpFlatColors) batch.planes = {{0.3f, 1, 0, 0.5f}};
      ExpectAgree(batch, "operation " + std::to_string(operation) + ", flags " + std::to_string(flags));
    }
}

// The SSE2 group's strips and adjacency lists: each becomes the basic list of its kind, numbered from the run's first
// vertex, and is drawn as that kind.
TEST(ExpandedLists, EachTypeExpandsIntoItsBasicList) {
  struct Case {
    uint32_t operation, count, strips;
    std::vector<uint16_t> indices;  // Empty: the run's vertices in order.
    std::vector<uint16_t> expected;
    uint32_t drawnType;
  };
  const Case kCases[] = {
      {4, 3, 0, {}, {0, 1, 2}, 3},
      {5, 2, 0, {}, {0, 1, 2, 3}, 1},
      {6, 3, 0, {}, {0, 1, 1, 2, 2, 3}, 1},
      {6, 1, 2, {}, {0, 1, 2, 3}, 1},
      {7, 2, 0, {}, {0, 1, 2, 3, 4, 5}, 0},
      {8, 3, 0, {}, {0, 1, 2, 2, 1, 3, 2, 3, 4}, 0},
      {9, 2, 0, {}, {1, 2, 5, 6}, 1},
      {10, 2, 0, {}, {1, 2, 2, 3}, 1},
      {11, 1, 0, {}, {0, 2, 4}, 0},
      {12, 2, 0, {}, {0, 2, 4, 4, 2, 6}, 0},
      // With an index list the range is found first, and the list's vertices are numbered from its lowest.
      {8, 2, 0, {7, 6, 5, 4}, {3, 2, 1, 1, 2, 0}, 0},
  };
  std::vector<Vec4> positions;
  for (int v = 0; v < 8; ++v) positions.push_back({0.1f * v, 0.05f * (v % 3), 0, 1});
  for (const Case& c : kCases) {
    const std::string what = "operation " + std::to_string(c.operation);
    JitProgramRun run(AssembleIl(kColorProgram), {}, 0, Road::GeneratedCode);
    const Outcome got = RunBatchOn(
        run,
        {.operation = c.operation, .positions = positions, .indices = c.indices, .count = c.count, .strips = c.strips});
    ASSERT_EQ(got.result, JitResult::Ok) << what;
    const uint32_t primitives = c.drawnType == 3 ? c.count : c.count * std::max(c.strips, 1u);
    EXPECT_EQ(got.written, primitives) << what;
    EXPECT_EQ(std::vector<uint16_t>(got.list.begin(), got.list.begin() + c.expected.size()), c.expected) << what;
    ASSERT_EQ(got.drawn.runs.size(), 1u) << what;
    EXPECT_EQ(got.drawn.runs[0].type, c.drawnType) << what;
    EXPECT_EQ(got.drawn.runs[0].count, primitives) << what;
  }
  // The portable group has no line list of its own vertices; what the SSE2 group draws for it is what the portable
  // group draws for the lines' index list.
  JitProgramRun portable(AssembleIl(kColorProgram), {}, 0, Road::Interpreter);
  JitProgramRun code(AssembleIl(kColorProgram), {}, 0, Road::GeneratedCode);
  const std::vector<Vec4> crossing{{0, 0, 0, 1}, {0, 0, 3, 1}, {0.5f, 0, 0.5f, 1}, {-3, 0.5f, 0, 1}};
  EXPECT_EQ(RunBatchOn(portable, {.operation = 5, .positions = crossing, .count = 2}).result, JitResult::Unsupported);
  const Outcome expanded = RunBatchOn(code, {.operation = 5, .positions = crossing, .flags = kAssemble, .count = 2});
  Outcome listed =
      RunBatchOn(portable, {.operation = 1, .positions = crossing, .indices = {0, 1, 2, 3}, .flags = kAssemble});
  ExpectSameOutcome(expanded, listed, "a line list");
  EXPECT_EQ(expanded.drawn.polygons.size(), 2u);
}

TEST(ExpandedLists, StripTrianglesKeepTheStripsWinding) {
  // A zigzag whose triangles all turn the same way once every second one swaps its first two vertices.
  const std::vector<Vec4> zigzag{{0, 0, 0, 1},         {0, 0.25f, 0, 1}, {0.25f, 0, 0, 1},
                                 {0.25f, 0.25f, 0, 1}, {0.5f, 0, 0, 1},  {0.5f, 0.25f, 0, 1}};
  for (const uint32_t keep : {0u, uint32_t{jit::kRunOpKeepPositive}}) {
    JitProgramRun run(AssembleIl(kColorProgram), {}, 0, Road::GeneratedCode);
    const Outcome got = RunBatchOn(
        run, {.operation = 8, .positions = zigzag, .flags = kAssemble | jit::kRunOpCullFacing | keep, .count = 4});
    EXPECT_EQ(got.written, keep ? 0u : 4u);
  }
}

// Chunked assembly: a batch cut into chunks for 1, 2 or every worker thread writes the list, edge flags and counts of
// one chunk, and draws the same runs and polygons.
TEST(ChunkedTriangles, AnyNumberOfWorkersWritesWhatOneChunkWrites) {
  const Scatter scatter(3000, 30000, 4242);
  const Batch batch{.operation = 0,
                    .positions = scatter.positions,
                    .indices = scatter.indices,
                    .flags = kAssemble | jit::kRunOpCullFacing,
                    .edgeFlags = scatter.edgeFlags};
  jit::JitChunkWorkers one(1), two(2);
  for (const Road road : {Road::GeneratedCode, Road::SseOnlyCode}) {
    JitProgramRun whole(AssembleIl(kColorProgram), {}, 0, road);
    const Outcome reference = RunBatchOn(whole, batch);
    ASSERT_GT(reference.written, 1000u);
    ASSERT_GT(reference.drawn.polygons.size(), 100u);
    for (jit::JitChunkWorkers* workers : {&one, &two, &jit::SharedChunkWorkers()}) {
      JitProgramRun chunked(AssembleIl(kColorProgram), {}, 0, road, nullptr,
                            {.workers = workers, .chunkPrimitives = 3000, .banks = jit::kRunBanks});
      chunked.programSet().chunkedAssembly = true;
      ExpectSameOutcome(RunBatchOn(chunked, batch), reference, std::to_string(workers->threads()) + " workers");
      EXPECT_GT(chunked.programSet().samples.current, 0u);
    }
  }
}

TEST(ChunkedTriangles, TheirMarksRunTheRestForTheSameVertices) {
  // The two-pass mode: each chunk marks the vertices of its triangles in its own bank, and the rest of the program
  // runs for the groups that any chunk marked.
  constexpr uint32_t kSplitStages = 0x4;
  const Scatter scatter(512, 900, 99);
  const Batch batch{.operation = 0,
                    .positions = scatter.positions,
                    .indices = scatter.indices,
                    .flags = kAssemble | jit::kRunOpCullFacing};
  const il::Program program = AssembleIl("vertex; mov pos0, v0; mul pricolor0, v1, v0.w");
  JitProgramRun whole(program, {}, kSplitStages, Road::GeneratedCode);
  JitProgramRun chunked(program, {}, kSplitStages, Road::GeneratedCode, nullptr,
                        {.workers = &jit::SharedChunkWorkers(), .chunkPrimitives = 60, .banks = jit::kRunBanks});
  ASSERT_TRUE(chunked.split() && chunked.compiled());
  for (JitProgramRun* run : {&whole, &chunked}) run->programSet().samples.enabled = true;
  chunked.programSet().chunkedAssembly = true;
  ExpectSameOutcome(RunBatchOn(chunked, batch), RunBatchOn(whole, batch), "two passes");
  const il::Register color{il::RegisterType::PriColor};
  uint32_t untouched = 0;
  for (uint32_t v = 0; v < 512; ++v) {
    EXPECT_EQ(chunked.colorOutput(color, v), whole.colorOutput(color, v)) << "vertex " << v;
    untouched += chunked.colorOutput(color, v) == std::array<uint8_t, 4>{0xCD, 0xCD, 0xCD, 0xCD};
  }
  EXPECT_GT(untouched, 0u);
}

INSTANTIATE_TEST_SUITE_P(Roads, GroupsAgree, ::testing::Values(Road::GeneratedCode, Road::SseOnlyCode), RoadName);
INSTANTIATE_TEST_SUITE_P(TwoLaneContexts, GroupsAgree, ::testing::Values(Road::TwoLaneCode), RoadName);

INSTANTIATE_TEST_SUITE_P(Roads, RunOperations,
                         ::testing::Values(Road::Interpreter, Road::GeneratedCode, Road::SseOnlyCode), RoadName);
// Two-lane code assembles with the plain operations, under the emulator.
INSTANTIATE_TEST_SUITE_P(TwoLaneContexts, RunOperations, ::testing::Values(Road::TwoLaneCode), RoadName);

}  // namespace
}  // namespace vek::test
