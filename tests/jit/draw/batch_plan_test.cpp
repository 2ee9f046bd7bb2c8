/*
 * Checks how a draw is cut into batches and how an index list is cut at restart indices. Assemble
 * is an independent model of the primitives in a vertex sequence: the first test applies it to the
 * whole draw and to the pieces from ForEachBatch, and both must give the same list in the same
 * order. The other tests compare the pieces or runs themselves with written-out tables.
 */
#include "jit/draw/batch_plan.h"

#include <gtest/gtest.h>

#include <vector>

namespace vek::jit {

using hw::HwPrimitive;

namespace {

using Primitive = std::vector<uint32_t>;

/// The primitives that GL makes of a vertex sequence, each in the order that keeps its winding and its provoking
/// vertex; a polygon as the fan of triangles around its first vertex.
std::vector<Primitive> Assemble(HwPrimitive mode, const std::vector<uint32_t>& v) {
  std::vector<Primitive> out;
  // The loops below compare i + k with n and do not subtract from n, because n is unsigned and n -
  // 2 would wrap to a huge number for an empty or one-vertex sequence.
  const size_t n = v.size();
  using enum HwPrimitive;
  switch (mode) {
    case Points:
      for (size_t i = 0; i < n; ++i) out.push_back({v[i]});
      break;
    case Lines:
      for (size_t i = 0; i + 1 < n; i += 2) out.push_back({v[i], v[i + 1]});
      break;
    case LineLoop:
    case LineStrip:
      for (size_t i = 0; i + 1 < n; ++i) out.push_back({v[i], v[i + 1]});
      // The closing line comes last; two vertices give 0-1 and then 1-0.
      if (mode == LineLoop && n >= 2) out.push_back({v[n - 1], v[0]});
      break;
    case Triangles:
      for (size_t i = 0; i + 2 < n; i += 3) out.push_back({v[i], v[i + 1], v[i + 2]});
      break;
    case TriangleStrip:
      // Odd triangles swap their first two vertices: 0, 1, 2, 3 gives (0, 1, 2) and (2, 1, 3). The
      // newest vertex stays last in both.
      for (size_t i = 0; i + 2 < n; ++i)
        out.push_back(i % 2 ? Primitive{v[i + 1], v[i], v[i + 2]} : Primitive{v[i], v[i + 1], v[i + 2]});
      break;
    case TriangleFan:
    case Polygon:
      for (size_t i = 1; i + 1 < n; ++i) out.push_back({v[0], v[i], v[i + 1]});
      break;
    case Quads:
      for (size_t i = 0; i + 3 < n; i += 4) out.push_back({v[i], v[i + 1], v[i + 2], v[i + 3]});
      break;
    case QuadStrip:
      // The strip zigzags, so the last two are swapped to walk around the outline: the first quad
      // is 0, 1, 3, 2 and the next 2, 3, 5, 4.
      for (size_t i = 0; i + 3 < n; i += 2) out.push_back({v[i], v[i + 1], v[i + 3], v[i + 2]});
      break;
    default: break;
  }
  return out;
}

std::vector<uint32_t> Sequence(uint32_t first, uint32_t count) {
  std::vector<uint32_t> v(count);
  for (uint32_t i = 0; i < count; ++i) v[i] = first + i;
  return v;
}

TEST(BatchPlan, BatchesDrawEveryPrimitiveOfTheWholeDrawOnce) {
  // 12 is a multiple of 2, 3 and 4, so whole lines, triangles and quads can fill a batch, and 41
  // vertices need several batches.
  constexpr uint32_t kBatch = 12;
  for (uint32_t m = 0; m < 10; ++m) {
    const auto mode = static_cast<HwPrimitive>(m);
    for (uint32_t count = 0; count <= 41; ++count) {
      std::vector<uint32_t> whole = Sequence(0, TrimToWholePrimitives(mode, count));
      const std::vector<Primitive> expected = Assemble(mode, whole);
      std::vector<Primitive> drawn;
      ForEachBatch(mode, count, kBatch, [&](const BatchPiece& piece) {
        EXPECT_LE(piece.vertexCount(), kBatch) << m << " " << count;
        std::vector<uint32_t> vertices = Sequence(piece.first, piece.count);
        // Rebuilds what the piece draws. The flags stand for vertex 0 of the draw, added in front
        // for a fan's hub or behind to close a loop, and drawnAs may differ from the draw's own
        // mode.
        if (piece.afterFirstVertex) vertices.insert(vertices.begin(), 0);
        if (piece.closedByFirstVertex) vertices.push_back(0);
        for (const Primitive& p : Assemble(piece.drawnAs, vertices)) drawn.push_back(p);
      });
      EXPECT_EQ(drawn, expected) << "mode " << m << ", " << count << " vertices";
    }
  }
}

TEST(BatchPlan, LongStripsRepeatTheVerticesThatJoinThem) {
  struct Case {
    HwPrimitive mode;
    uint32_t count;
    std::vector<BatchPiece> pieces;
  };
  using enum HwPrimitive;
  // A line strip repeats one vertex at the cut, a triangle strip two. The second triangle strip
  // starts at 65638, an even number, so its winding is kept. The two vertices left over from 65642
  // make no quad and get no piece; the fan's last piece is vertices 65639 and 65640 behind vertex
  // 0.
  const Case kCases[] = {
      {LineStrip, 65641, {{LineStrip, 0, 65640}, {LineStrip, 65639, 2}}},
      {TriangleStrip, 65641, {{TriangleStrip, 0, 65640}, {TriangleStrip, 65638, 3}}},
      {TriangleStrip, 65640, {{TriangleStrip, 0, 65640}}},
      {Quads, 65642, {{Quads, 0, 65640}}},
      {QuadStrip, 7, {{QuadStrip, 0, 6}}},
      {TriangleFan, 65641, {{TriangleFan, 0, 65640}, {TriangleFan, 65639, 2, true}}},
  };
  for (const Case& c : kCases) {
    std::vector<BatchPiece> pieces;
    ForEachBatch(c.mode, c.count, kDefaultBatchSize, [&](const BatchPiece& piece) { pieces.push_back(piece); });
    EXPECT_EQ(pieces, c.pieces) << static_cast<int>(c.mode) << " " << c.count;
  }
}

TEST(BatchPlan, RestartIndicesEndRunsAndEmptyRunsAreNotDrawn) {
  struct Case {
    std::vector<uint32_t> indices;
    std::vector<std::pair<uint32_t, uint32_t>> runs;
  };
  constexpr uint32_t R = 0xFFFFFFFF;
  // A run is its first position in the list and its length, not index values: in the second case
  // the 3 sits at position 3, giving {3, 1}.
  const Case kCases[] = {
      {{1, 2, 3}, {{0, 3}}},
      {{1, 2, R, 3}, {{0, 2}, {3, 1}}},
      {{1, 2, R}, {{0, 2}}},
      {{R, R, 4, R}, {{2, 1}}},
      {{}, {}},
  };
  for (const Case& c : kCases) {
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    const auto count = static_cast<uint32_t>(c.indices.size());
    ForEachRestartRun<uint32_t>(reinterpret_cast<const std::byte*>(c.indices.data()), count, R,
                                [&](uint32_t first, uint32_t n) {
                                  runs.push_back({first, n});
                                });
    EXPECT_EQ(runs, c.runs);
    // A 16-bit list walks its own entries: 0xFFFF is its restart index, and 32-bit words are not split.
    std::vector<uint16_t> narrow(c.indices.begin(), c.indices.end());
    runs.clear();
    ForEachRestartRun<uint16_t>(reinterpret_cast<const std::byte*>(narrow.data()), count, 0xFFFF,
                                [&](uint32_t first, uint32_t n) {
                                  runs.push_back({first, n});
                                });
    EXPECT_EQ(runs, c.runs);
  }
}

}  // namespace
}  // namespace vek::jit
