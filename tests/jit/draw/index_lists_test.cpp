/*
 * Checks the index lists that turn GL's primitive modes into plain points, lines and triangles,
 * the edge masks that go with them, and the scans for the range of vertices a list uses.
 * SetupIndexLists has to run before a list is selected or converted. The prebuilt lists and the
 * mask storage are shared between calls and patched in place, so several tests call twice to see
 * that earlier changes are undone. GlPrimitives is an independent model that both the converters
 * and the prebuilt lists are held to.
 */
#include "jit/draw/index_lists.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace vek::jit {

using hw::HwIndexType;
using hw::HwPrimitive;

namespace {

using Primitive = std::vector<uint32_t>;

/// GL's primitives of a mode over vertices 0 .. n - 1, each written with its provoking vertex last and the winding
/// of the first triangle kept.
std::vector<Primitive> GlPrimitives(HwPrimitive mode, uint32_t n) {
  std::vector<Primitive> out;
  switch (mode) {
    case HwPrimitive::Points:
      for (uint32_t i = 0; i < n; ++i) out.push_back({i});
      break;
    case HwPrimitive::Lines:
      for (uint32_t i = 0; i + 1 < n; i += 2) out.push_back({i, i + 1});
      break;
    case HwPrimitive::LineLoop:
      for (uint32_t i = 0; i + 1 < n; ++i) out.push_back({i, i + 1});
      // A loop of one vertex still gives the pair (0, 0).
      if (n) out.push_back({n - 1, 0});
      break;
    case HwPrimitive::LineStrip:
      for (uint32_t i = 0; i + 1 < n; ++i) out.push_back({i, i + 1});
      break;
    case HwPrimitive::Triangles:
      for (uint32_t i = 0; i + 2 < n; i += 3) out.push_back({i, i + 1, i + 2});
      break;
    case HwPrimitive::TriangleStrip:
      // Odd triangles swap their first two vertices: i = 1 gives (2, 1, 3), which keeps the
      // winding and leaves the newest vertex last.
      for (uint32_t i = 0; i + 2 < n; ++i)
        out.push_back(i % 2 ? Primitive{i + 1, i, i + 2} : Primitive{i, i + 1, i + 2});
      break;
    case HwPrimitive::TriangleFan:
      for (uint32_t i = 1; i + 1 < n; ++i) out.push_back({0, i, i + 1});
      break;
    case HwPrimitive::Quads:
      // A quad (a, b, c, d) is drawn as (a, b, d) and (b, c, d): d provokes.
      for (uint32_t i = 0; i + 3 < n; i += 4) {
        out.push_back({i, i + 1, i + 3});
        out.push_back({i + 1, i + 2, i + 3});
      }
      break;
    case HwPrimitive::QuadStrip:
      for (uint32_t i = 0; i + 3 < n; i += 2) {
        out.push_back({i, i + 1, i + 3});
        out.push_back({i + 2, i, i + 3});
      }
      break;
    case HwPrimitive::Polygon:
      // A polygon takes its flat colour from its first vertex, so vertex 0 goes last here, where
      // the fan keeps it first.
      for (uint32_t i = 1; i + 1 < n; ++i) out.push_back({i, i + 1, 0});
      break;
    default: break;
  }
  return out;
}

std::vector<Primitive> Split(HwPrimitive mode, std::span<const uint32_t> indices) {
  // The list kind, not the GL mode, decides the group size: a quad strip is cut into threes.
  const size_t per = ListKind(mode) == HwPrimitive::Points ? 1 : ListKind(mode) == HwPrimitive::Lines ? 2 : 3;
  std::vector<Primitive> out;
  for (size_t i = 0; i + per <= indices.size(); i += per)
    out.emplace_back(indices.begin() + i, indices.begin() + i + per);
  return out;
}

// Both index widths become 32-bit values so that they compare with the same expected primitives.
template <class Index>
std::vector<uint32_t> Widen(const Index* list, uint32_t count) {
  return std::vector<uint32_t>(list, list + count);
}

TEST(IndexLists, ConvertersAndPrebuiltListsDrawGlPrimitives) {
  SoftVapIndexLists lists;
  ASSERT_TRUE(SetupIndexLists(lists, 12));
  for (uint32_t m = 0; m < kPrimitiveModes; ++m) {
    const auto mode = static_cast<HwPrimitive>(m);
    for (uint32_t n = 0; n <= 9; ++n) {
      const uint32_t drawn = DrawnIndexCount(mode, n);
      const auto expected = GlPrimitives(mode, n);
      // A shuffled source shows that converters read through the list.
      std::vector<uint16_t> source16(n);
      std::vector<uint32_t> source32(n);
      for (uint32_t i = 0; i < n; ++i) source16[i] = static_cast<uint16_t>(source32[i] = 100 + 7 * i);
      std::vector<Primitive> mapped = expected;
      for (auto& p : mapped)
        for (auto& v : p) v = 100 + 7 * v;
      if (n == 0 || drawn == 0) {
        EXPECT_TRUE(expected.empty()) << m << " " << n;
        EXPECT_EQ(ConvertIndexList(lists, mode, HwIndexType::Index16, source16.data(), n), nullptr);
        continue;
      }
      // Both lists are compared only after both conversions, so the 16-bit result has to outlast
      // the 32-bit one.
      const auto* list16 =
          static_cast<const uint16_t*>(ConvertIndexList(lists, mode, HwIndexType::Index16, source16.data(), n));
      const auto* list32 =
          static_cast<const uint32_t*>(ConvertIndexList(lists, mode, HwIndexType::Index32, source32.data(), n));
      ASSERT_TRUE(list16 && list32);
      EXPECT_EQ(Split(mode, Widen(list16, drawn)), mapped) << "16-bit mode " << m << " n " << n;
      EXPECT_EQ(Split(mode, Widen(list32, drawn)), mapped) << "32-bit mode " << m << " n " << n;
      // Prebuilt lists number the batch's own vertices, so they match the unmapped primitives.
      // They can be read as 16-bit because the lists were set up for 12 vertices.
      const IndexList& prebuilt = SelectIndexList(lists, mode, n);
      EXPECT_EQ(Split(mode, Widen(prebuilt.as<uint16_t>().data(), drawn)), expected)
          << "array mode " << m << " n " << n;
    }
  }
}

TEST(IndexLists, LineLoopsPutBackThePairTheyChanged) {
  SoftVapIndexLists lists;
  ASSERT_TRUE(SetupIndexLists(lists, 12));
  SelectIndexList(lists, HwPrimitive::LineLoop, 5);
  // The pair list runs 0, 1, 1, 2, 2, 3 and so on. A loop of 5 uses ten entries and closes by
  // changing its last pair from (4, 5) to (4, 0).
  EXPECT_EQ(lists.pair.as<uint16_t>()[9], 0);
  const IndexList& list = SelectIndexList(lists, HwPrimitive::LineLoop, 3);
  // Choosing a loop of 3 first puts the 5 back and then turns (2, 3) into (2, 0). A selected list
  // therefore holds good only until the next selection.
  EXPECT_EQ(list.as<uint16_t>()[9], 5);
  EXPECT_EQ(list.as<uint16_t>()[5], 0);
  SelectIndexList(lists, HwPrimitive::LineStrip, 5);
  EXPECT_EQ(Widen(lists.pair.as<uint16_t>().data(), 10), (std::vector<uint32_t>{0, 1, 1, 2, 2, 3, 3, 4, 4, 5}));
}

TEST(IndexLists, ListWidthFollowsTheBatchSize) {
  SoftVapIndexLists lists;
  ASSERT_TRUE(SetupIndexLists(lists, 65535));
  EXPECT_EQ(lists.indexType, HwIndexType::Index16);
  ASSERT_TRUE(SetupIndexLists(lists, 65536));
  EXPECT_EQ(lists.indexType, HwIndexType::Index32);
  EXPECT_EQ(lists.strip.size(), IndexListCapacity(65536));
  // The last strip pair of a full batch still numbers vertices of the batch.
  const auto strip = lists.strip.as<uint32_t>();
  // A strip of 65536 vertices has 65534 triangles, so this is the last index of the last one.
  EXPECT_EQ(strip[3 * 65534 - 1], 65535u);
}

TEST(IndexLists, LongerThanTheListsIsRefused) {
  SoftVapIndexLists lists;
  ASSERT_TRUE(SetupIndexLists(lists, 12));
  std::vector<uint16_t> source(40);
  // A fan of 14 makes 12 triangles, or 36 indices, and still converts although the lists were set
  // up for 12 vertices. A fan of 40 would need 114 indices and yields null, not a shortened list.
  EXPECT_NE(ConvertIndexList(lists, HwPrimitive::TriangleFan, HwIndexType::Index16, source.data(), 14), nullptr);
  EXPECT_EQ(ConvertIndexList(lists, HwPrimitive::TriangleFan, HwIndexType::Index16, source.data(), 40), nullptr);
}

TEST(EdgeFlags, PolygonMasksMarkTheClosingEdgeOfTheirLastTriangle) {
  SoftVapIndexLists lists;
  ASSERT_TRUE(SetupIndexLists(lists, 12));
  const IndexList& list = SelectIndexList(lists, HwPrimitive::Polygon, 8);
  const uint8_t* six = ComputeEdgeFlags(lists, 18, nullptr, HwPrimitive::Polygon, list.data(), lists.indexType, false);
  // Bits 1, 2 and 4 stand for the edges that start at a triangle's first, second and third vertex.
  // The first triangle is (1, 2, 0), whose sides 1-2 and 0-1 belong to the polygon: 1 | 4 = 5. The
  // last adds its side back to vertex 0: 1 | 2 = 3.
  EXPECT_EQ(std::vector<uint8_t>(six, six + 6), (std::vector<uint8_t>{5, 1, 1, 1, 1, 3}));
  const uint8_t* four = ComputeEdgeFlags(lists, 12, nullptr, HwPrimitive::Polygon, list.data(), lists.indexType, false);
  // Six masks are read although only four triangles are drawn, to show that the sixth lost the
  // closing mark of the longer polygon.
  EXPECT_EQ(std::vector<uint8_t>(four, four + 6), (std::vector<uint8_t>{5, 1, 1, 3, 1, 1}));
  const uint8_t* one = ComputeEdgeFlags(lists, 3, nullptr, HwPrimitive::Polygon, list.data(), lists.indexType, false);
  EXPECT_EQ(one[0], 7);
  ComputeEdgeFlags(lists, 6, nullptr, HwPrimitive::Polygon, list.data(), lists.indexType, false);
  // The earlier pointer is read on purpose: the masks live in storage that each of these calls
  // reuses.
  EXPECT_EQ(std::vector<uint8_t>(one, one + 2), (std::vector<uint8_t>{5, 3}));
  EXPECT_EQ(ComputeEdgeFlags(lists, 6, nullptr, HwPrimitive::LineLoop, list.data(), lists.indexType, false), nullptr);
}

/// A polygon too long for one batch goes in pieces that each start from its first vertex again: the sides to and from
/// that vertex which a piece adds lie inside the polygon, and only its first piece and its last show the polygon's own.
TEST(EdgeFlags, APolygonInPiecesShowsOnlyItsOwnSides) {
  struct Case {
    bool begins, ends;
    std::vector<uint8_t> masks;
  };
  const Case kCases[] = {
      {true, false, {5, 1, 1}},
      {false, false, {1, 1, 1}},
      {false, true, {1, 1, 3}},
      {true, true, {5, 1, 3}},
  };
  SoftVapIndexLists lists;
  ASSERT_TRUE(SetupIndexLists(lists, 12));
  const IndexList& list = SelectIndexList(lists, HwPrimitive::Polygon, 5);
  // The cases share that storage too, so the second must clear the opening mark that the first one
  // left.
  for (const Case& c : kCases) {
    const uint8_t* masks = ComputeEdgeFlags(lists, 9, nullptr, HwPrimitive::Polygon, list.data(), lists.indexType,
                                            false, c.begins, c.ends);
    EXPECT_EQ(std::vector<uint8_t>(masks, masks + 3), c.masks) << c.begins << c.ends;
  }
}

TEST(EdgeFlags, OnlyExactlyOneDrawsAnEdgeAndDiagonalsNeverShow) {
  SoftVapIndexLists lists;
  ASSERT_TRUE(SetupIndexLists(lists, 12));
  // Flags in vertex order, one float with a padding float behind it.
  const float vertexFlags[] = {1, 0, 0.5f, 0, 1, 0, 1, 0, 0, 0, 1, 0};
  // Vertices lie 8 bytes apart, and the six flags read 1, 0.5, 1, 1, 0, 1.
  const EdgeFlagInput input{reinterpret_cast<const std::byte*>(vertexFlags), 8, 0, 6};
  struct Case {
    HwPrimitive mode;
    std::vector<uint16_t> indices;
    std::vector<uint8_t> expected;
  };
  // The shift binds tighter than the or, so 2 << 3 marks edge bit 2 as a diagonal. In the second
  // quad triangle the diagonal starts at vertex 3, whose flag is 1, and is hidden all the same.
  const Case kCases[] = {
      // Vertex 1 is 0.5: no edge starts there.
      {HwPrimitive::Triangles, {0, 1, 2, 2, 3, 4}, {1 | 4, 1 | 2}},
      // The quad's diagonal from vertex 1 (second triangle's third edge) stays hidden, and is marked a diagonal.
      {HwPrimitive::Quads, {0, 1, 3, 1, 2, 3}, {1 | 4 | 2 << 3, 2 | 4 << 3}},
      // Indices past the batch read the last vertex's flag.
      {HwPrimitive::Triangles, {5, 40, 3}, {7}},
  };
  for (const Case& c : kCases) {
    const uint8_t* bytes = ComputeEdgeFlags(lists, static_cast<uint32_t>(c.indices.size()), &input, c.mode,
                                            c.indices.data(), HwIndexType::Index16, true);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + c.expected.size()), c.expected) << static_cast<int>(c.mode);
  }
}

TEST(IndexRanges, ScalarAndVectorScansAgree) {
  std::vector<uint16_t> list(77, 300);
  list[5] = 0;
  // The highest value sits in the last entry. Since 77 is odd, whole vectors cannot cover the
  // list, and the scan of the remainder has to find it.
  list[76] = 65535;
  for (uint32_t count : {2u, 33u, 77u}) {
    for (uint32_t start : {0u, 1u, 3u}) {
      // The full count of 77 fits only at start 0; the other starts shift the data's alignment for
      // the shorter counts.
      if (start + count > list.size()) continue;
      const IndexRange scalar = IndexRange16(list.data() + start, count);
      const IndexRange vector = IndexRange16Vector(list.data() + start, count);
      EXPECT_EQ(scalar.lowest, vector.lowest) << count << " " << start;
      EXPECT_EQ(scalar.end, vector.end) << count << " " << start;
    }
  }
  const IndexRange whole = IndexRange16Vector(list.data(), 77);
  EXPECT_EQ(whole.lowest, 0u);
  // The end is one past the highest index, so 65535 gives a value that no longer fits in 16 bits.
  EXPECT_EQ(whole.end, 65536u);
}

TEST(IndexRanges, ThirtyTwoBitEntriesCompareUnsigned) {
  const uint32_t list[] = {0x80000000u, 7, 0xFFFFFFF0u};
  const IndexRange range = IndexRange32(list, 3);
  // A signed comparison would take 0x80000000 for the lowest entry.
  EXPECT_EQ(range.lowest, 7u);
  EXPECT_EQ(range.end, 0xFFFFFFF1u);
  const uint32_t high[] = {0x90000000u};
  EXPECT_EQ(IndexRange32(high, 1).lowest, 0x90000000u);
}

}  // namespace
}  // namespace vek::jit
