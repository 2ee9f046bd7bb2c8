#include <random>

#include "rig_checks.h"

namespace vek::test {
namespace {

using enum hw::HwPrimitive;

/// The raster tables on a Yolt chip and on Vorn chips of the three pixel-unit classes.
class Raster : public testing::TestWithParam<RigChip> {
 protected:
  Raster() { rig.makeTargets(32, 32); }

  std::vector<RigVertex> white(std::initializer_list<std::array<float, 2>> places) {
    std::vector<RigVertex> vertices;
    for (const auto& place : places) vertices.push_back(rig.at(place[0], place[1], kWhite));
    return vertices;
  }

  void blendAdditively() {
    using enum hw::HwBlendFactor;
    state.setBlendFunc(context, One, One, One, One);
    state.setBlendEnable(context, true);
  }

  DrawRig rig{GetParam()};
  hw::RenderStateEntries& state = rig.layer.state;
  hw::HwLayerContext& context = rig.context;
};

bool InBox(int x, int y, int x0, int y0, int x1, int y1) { return x >= x0 && x < x1 && y >= y0 && y < y1; }

TEST_P(Raster, MeshCoversEachPixelOnceAndMirrorsExactly) {
  // Corners on pixel centres and edges; the rim reaches far outside, through the near plane's neighbourhood.
  std::mt19937 random(1);
  RigVertex grid[7][7];
  for (int j = 0; j < 7; ++j) {
    for (int i = 0; i < 7; ++i) {
      const auto place = [&](int k) {
        return k == 0 ? -90000.0f : k == 6 ? 70000.0f : 6.0f * k - 3 + 0.5f * (random() % 4);
      };
      const float x = place(i);
      grid[j][i] = rig.at(x, place(j), {0.25f, 0.25f, 0.25f, 0.25f}, 0.5f, 1 << random() % 3);
    }
  }
  std::vector<RigVertex> mesh;
  for (int j = 0; j < 6; ++j)
    for (int i = 0; i < 6; ++i)
      mesh.insert(mesh.end(), {grid[j][i], grid[j][i + 1], grid[j + 1][i + 1], grid[j + 1][i]});
  blendAdditively();
  rig.draw(Quads, mesh);
  EXPECT_TRUE(ShowsOnly(rig, {0.25f, 0.25f, 0.25f, 0.25f}));

  std::vector<uint32_t> pictures[2];
  for (int flipped = 0; flipped < 2; ++flipped) {
    rig.makeTargets(32, 32);
    if (flipped) rig.setViewport({0, 32, 32, -32});
    rig.draw(Triangles, white({{2.5f, 2.5f}, {20.5f, 2.5f}, {2.5f, 20.5f}}));
    rig.draw(Lines, white({{3, 25}, {29, 25}}));
    rig.draw(Points, white({{25, 10}}));
    pictures[flipped] = rig.read(rig.targets.color.targets[0].surface);
  }
  for (size_t i = 0; i < 32 * 32; ++i) ASSERT_EQ(pictures[0][i], pictures[1][(31 - i / 32) * 32 + i % 32]) << i;
}

TEST_P(Raster, EveryFilledPrimitiveCoversItsRectangleAndShadesFlatFromItsProvokingVertex) {
  const std::array<float, 2> corners[] = {{4, 6}, {20, 6}, {20, 18}, {4, 18}};
  const struct {
    hw::HwPrimitive primitive;
    std::vector<int> order;
    std::vector<size_t> provoking;
  } kCases[] = {{Triangles, {0, 1, 2, 0, 2, 3}, {2, 5}}, {TriangleStrip, {0, 1, 3, 2}, {2, 3}},
                {TriangleFan, {0, 1, 2, 3}, {2, 3}},     {Quads, {0, 1, 2, 3}, {3}},
                {QuadStrip, {0, 1, 3, 2}, {3}},          {Polygon, {0, 1, 2, 3}, {0}}};
  state.setShadeModel(context, false);
  state.setCullMode(context, hw::HwCullMode::Back);
  for (const auto& c : kCases) {
    rig.makeTargets(32, 32);
    std::vector<RigVertex> vertices;
    for (int corner : c.order) vertices.push_back(rig.at(corners[corner][0], corners[corner][1], {1, 0, 0, 0}));
    for (size_t i : c.provoking) vertices[i].value = kWhite;
    rig.draw(c.primitive, vertices);
    EXPECT_TRUE(Covers(rig, [](int x, int y) { return InBox(x, y, 4, 6, 20, 18); })) << ToUnderlying(c.primitive);
  }
  rig.makeTargets(32, 32);
  rig.draw(Triangles, white({{0, 0}, {0, 32}, {32, 0}}));
  EXPECT_TRUE(ShowsOnly(rig, kClear)) << "a clockwise triangle is culled";
}

TEST_P(Raster, ATriangleOfOneValueAndOneDepthTestsAndWritesEveryPixelItCovers) {
  // Legs of 40.3 pixels: a pixel centre lies inside when x + y <= 39, on no edge, and many whole blocks lie inside.
  constexpr Color kBefore{0.2f, 0.2f, 0.2f, 0.2f}, kValue{0.4f, 0.2f, 0.6f, 0.4f};
  constexpr uint64_t kCovered = 40 * 41 / 2;
  const struct {
    hw::HwCompare function;
    float depth;
    bool blends;
    bool passes;
  } kCases[] = {{hw::HwCompare::Always, 0.75f, false, true},
                {hw::HwCompare::Less, 0.25f, true, true},
                {hw::HwCompare::Less, 0.75f, false, false}};
  rig.makeTargets(64, 64);
  state.setDepthTestEnable(context, true);
  for (const auto& c : kCases) {
    state.setBlendEnable(context, false);
    state.setDepthFunc(context, hw::HwCompare::Always);
    rig.fillTarget(kBefore, 0.5f);
    state.setDepthFunc(context, c.function);
    if (c.blends) blendAdditively();
    rig.submit();
    const gpu::GpuCounters before = rig.gpu.counters();
    rig.draw(Triangles,
             {rig.at(0, 0, kValue, c.depth), rig.at(40.3f, 0, kValue, c.depth), rig.at(0, 40.3f, kValue, c.depth)});
    rig.submit();
    Color inside = c.passes ? kValue : kBefore;
    if (c.blends)
      for (int i = 0; i < 4; ++i) inside[i] += kBefore[i];
    EXPECT_TRUE(Shows(rig, [&](int x, int y) { return x + y <= 39 ? inside : kBefore; })) << c.depth;
    EXPECT_EQ(rig.gpu.counters().fragments - before.fragments, kCovered);
    EXPECT_EQ(rig.gpu.counters().samplesPassed - before.samplesPassed, c.passes ? kCovered : 0) << c.depth;
  }
}

/// What a draw leaves: both planes and the counters that it moved.
struct Left {
  std::vector<uint32_t> colors, depths;
  uint64_t fragments = 0, samplesPassed = 0;
  bool operator==(const Left&) const = default;
};

/// Submits what the rig holds and gives what it left, counting the fragments and samples since `before`.
Left SubmitAndRead(DrawRig& rig, const gpu::GpuCounters& before) {
  rig.submit();
  EXPECT_EQ(rig.faults.count(), 0u);
  return Left{rig.read(rig.targets.color.targets[0].surface), rig.read(rig.targets.depth.surface),
              rig.gpu.counters().fragments - before.fragments, rig.gpu.counters().samplesPassed - before.samplesPassed};
}

/// Expects two drawings to have left the same pixels and counts.
void ExpectSameLeft(const Left& got, const Left& want, const char* name, unsigned workers) {
  EXPECT_TRUE(got.colors == want.colors) << name << ", " << workers << " workers";
  EXPECT_TRUE(got.depths == want.depths) << name << ", " << workers << " workers";
  EXPECT_EQ(got.fragments, want.fragments) << name << ", " << workers << " workers";
  EXPECT_EQ(got.samplesPassed, want.samplesPassed) << name << ", " << workers << " workers";
}

TEST_P(Raster, ARectangleOfOneFragmentLeavesWhatOneBoxOfItLeaves) {
  // Two triangles over a rectangle of whole pixels against a point as large as it: the point's box is filled at once,
  // the triangles' rows meet along their diagonal. On the wide target a point that overwrites what it covers is
  // filled by the workers in bands of rows, whose edges cut the tiles that a scissor or the rectangle cuts.
  constexpr Color kBefore{0.2f, 0.2f, 0.2f, 0.2f}, kValue{0.4f, 0.2f, 0.6f, 0.8f};
  constexpr int kWidth = 70, kHeight = 45, kWideWidth = 330, kWideHeight = 270;
  struct Rect {
    int x0, y0, x1, y1;
  };
  const struct {
    const char* name;
    Rect rect;
    std::optional<hw::HwRect> scissor;
    bool masks;
    int width = kWidth, height = kHeight;
  } kCases[] = {
      {"whole target", {0, 0, kWidth, kHeight}, {}, false},
      {"scissored", {0, 0, kWidth, kHeight}, hw::HwRect{5, 3, 45, 28}, false},
      {"masked", {0, 0, kWidth, kHeight}, {}, true},
      {"odd-sized", {3, 7, 40, 30}, {}, false},
      {"odd-sized, scissored and masked", {3, 7, 66, 42}, hw::HwRect{9, 2, 50, 37}, true},
      {"wide target", {0, 0, kWideWidth, kWideHeight}, {}, false, kWideWidth, kWideHeight},
      {"wide, odd-sized and scissored", {3, 7, 320, 261}, hw::HwRect{9, 33, 301, 200}, false, kWideWidth, kWideHeight},
      {"wide and masked", {0, 0, kWideWidth, kWideHeight}, {}, true, kWideWidth, kWideHeight}};
  const auto draw = [&](unsigned workers, const auto& c, bool asPoint) {
    DrawRig rig(GetParam());
    rig.gpu.setWorkerCount(workers);
    rig.makeTargets(c.width, c.height);
    hw::RenderStateEntries& state = rig.layer.state;
    rig.fillTarget(kBefore, 0.5f);
    state.setDepthTestEnable(rig.context, true);
    state.setDepthFunc(rig.context, hw::HwCompare::Always);
    state.setStencilEnable(rig.context, true);
    state.setStencilFunc(rig.context, hw::HwFace::Both, hw::HwCompare::Always, 0x5A, 0xFF);
    state.setStencilOp(rig.context, hw::HwFace::Both, hw::HwStencilOp::Keep, hw::HwStencilOp::Keep,
                       hw::HwStencilOp::Replace);
    if (c.masks) {
      state.setColorWriteMask(rig.context, true, false, true, false);
      state.setStencilWriteMask(rig.context, 0x0F, 0x0F);
      state.setDepthWrite(rig.context, false);
    }
    if (c.scissor) {
      const hw::ScissorRecord scissor{.displayBox = *c.scissor};
      state.setScissorRects(rig.context, {&scissor, 1});
    }
    rig.submit();
    const gpu::GpuCounters before = rig.gpu.counters();
    const auto [x0, y0, x1, y1] = c.rect;
    const auto corner = [&](int x, int y) {
      return rig.at(static_cast<float>(x), static_cast<float>(y), kValue, 0.25f);
    };
    if (asPoint) {
      state.setPointSize(rig.context, static_cast<float>(x1 - x0), static_cast<float>(y1 - y0));
      rig.draw(Points, {rig.at(0.5f * static_cast<float>(x0 + x1), 0.5f * static_cast<float>(y0 + y1), kValue, 0.25f)});
    } else {
      rig.draw(Triangles,
               {corner(x0, y0), corner(x1, y0), corner(x1, y1), corner(x0, y0), corner(x1, y1), corner(x0, y1)});
    }
    return SubmitAndRead(rig, before);
  };
  for (const auto& c : kCases) {
    const Left box = draw(1, c, true);
    const Rect& r = c.rect;
    const hw::HwRect cut = c.scissor.value_or(hw::HwRect{0, 0, c.width, c.height});
    const auto area = static_cast<uint64_t>(std::max(0, std::min(r.x1, cut.x + cut.width) - std::max(r.x0, cut.x)) *
                                            std::max(0, std::min(r.y1, cut.y + cut.height) - std::max(r.y0, cut.y)));
    EXPECT_EQ(box.fragments, area) << c.name;
    EXPECT_EQ(box.samplesPassed, area) << c.name;
    for (const unsigned workers : {1u, 3u, 8u}) {
      ExpectSameLeft(draw(workers, c, false), box, c.name, workers);
      if (workers != 1) ExpectSameLeft(draw(workers, c, true), box, c.name, workers);
    }
  }
}

TEST_P(Raster, AQuadLeavesWhatItsTwoTrianglesLeave) {
  // A quad of one value over a rectangle is filled as that rectangle: on whole pixels, with its edges through pixel
  // centres or between them, from another corner or round the other way, upside down, reaching beyond the target,
  // culled. A quad whose corners differ, or that is no rectangle, stays two triangles.
  constexpr Color kBefore{0.2f, 0.2f, 0.2f, 0.2f}, kValue{0.4f, 0.2f, 0.6f, 0.8f}, kApart{0.8f, 0.6f, 0.2f, 0.4f};
  constexpr int kWidth = 70, kHeight = 45;
  using Corners = std::array<std::array<float, 2>, 4>;
  constexpr Corners kCentres{{{3.5f, 2.5f}, {40.5f, 2.5f}, {40.5f, 30.5f}, {3.5f, 30.5f}}};
  const struct {
    const char* name;
    Corners corners;
    bool flipped = false, culls = false, oneApart = false;
  } kCases[] = {{"whole pixels", {{{0, 0}, {70, 0}, {70, 45}, {0, 45}}}},
                {"through centres", kCentres},
                {"between centres", {{{1.3f, 4.7f}, {66.2f, 4.7f}, {66.2f, 40.1f}, {1.3f, 40.1f}}}},
                {"from another corner", {{{40.5f, 30.5f}, {3.5f, 30.5f}, {3.5f, 2.5f}, {40.5f, 2.5f}}}},
                {"round the other way", {{{3.5f, 2.5f}, {3.5f, 30.5f}, {40.5f, 30.5f}, {40.5f, 2.5f}}}},
                {"upside down", kCentres, true},
                {"beyond the target", {{{-20, -10}, {90, -10}, {90, 60}, {-20, 60}}}},
                {"culled", {{{3.5f, 2.5f}, {3.5f, 30.5f}, {40.5f, 30.5f}, {40.5f, 2.5f}}}, false, true},
                {"one corner apart", kCentres, false, false, true},
                {"no rectangle", {{{3.5f, 2.5f}, {40.5f, 2.5f}, {44.5f, 30.5f}, {3.5f, 30.5f}}}}};
  const auto draw = [&](unsigned workers, const auto& c, bool asQuad) {
    DrawRig rig(GetParam());
    rig.gpu.setWorkerCount(workers);
    rig.makeTargets(kWidth, kHeight);
    hw::RenderStateEntries& state = rig.layer.state;
    rig.fillTarget(kBefore, 0.5f);
    if (c.flipped) rig.setViewport({0, kHeight, kWidth, -kHeight});
    if (c.culls) state.setCullMode(rig.context, hw::HwCullMode::Back);
    state.setDepthTestEnable(rig.context, true);
    state.setDepthFunc(rig.context, hw::HwCompare::Always);
    state.setStencilEnable(rig.context, true);
    state.setStencilFunc(rig.context, hw::HwFace::Both, hw::HwCompare::Always, 0x5A, 0xFF);
    state.setStencilOp(rig.context, hw::HwFace::Both, hw::HwStencilOp::Keep, hw::HwStencilOp::Keep,
                       hw::HwStencilOp::Replace);
    rig.submit();
    const gpu::GpuCounters before = rig.gpu.counters();
    std::vector<RigVertex> corners;
    for (size_t i = 0; i < 4; ++i)
      corners.push_back(rig.at(c.corners[i][0], c.corners[i][1], c.oneApart && i == 2 ? kApart : kValue, 0.25f));
    if (asQuad)
      rig.draw(Quads, corners);
    else
      rig.draw(Triangles, {corners[0], corners[1], corners[2], corners[0], corners[2], corners[3]});
    return SubmitAndRead(rig, before);
  };
  for (const auto& c : kCases) {
    const Left triangles = draw(1, c, false);
    EXPECT_EQ(triangles.fragments == 0, c.culls) << c.name;
    for (const unsigned workers : {1u, 3u, 8u}) {
      const Left quad = draw(workers, c, true);
      ExpectSameLeft(quad, triangles, c.name, workers);
    }
  }
}

TEST_P(Raster, InterpolationIsPerspectiveCorrect) {
  rig.draw(Quads, {rig.at(0, 0, kClear, 0.5f, 1), rig.at(32, 0, kWhite, 0.5f, 4), rig.at(32, 32, kWhite, 0.5f, 4),
                   rig.at(0, 32, kClear, 0.5f, 1)});
  EXPECT_TRUE(Shows(rig, [](int x, int) {
    const float t = (x + 0.5f) / 32;
    const float value = t / 4 / (1 - t + t / 4);
    return Color{value, value, value, value};
  }));
}

TEST_P(Raster, NearPlaneUserPlaneAndViewportCut) {
  rig.setViewport({0, 0, 32, 24});
  state.setClipPlane(context, 3, {-1, 0, 0, 0.5f});
  state.setClipPlaneEnables(context, 1 << 3);
  rig.draw(Quads,
           {{{-1, -1, -2, 1}, kWhite}, {{1, -1, 2, 1}, kWhite}, {{1, 3, 2, 1}, kWhite}, {{-1, 3, -2, 1}, kWhite}});
  EXPECT_TRUE(Covers(rig, [](int x, int y) { return InBox(x, y, 8, 0, 24, 24); }));
}

TEST_P(Raster, LinesPointsAndOutlines) {
  blendAdditively();
  const auto outline = [](int x, int y) { return InBox(x, y, 4, 4, 13, 11) && !InBox(x, y, 5, 5, 12, 10); };
  auto loop = white({{4.5f, 4.5f}, {12.5f, 4.5f}, {12.5f, 10.5f}, {4.5f, 10.5f}});
  for (RigVertex& vertex : loop) vertex.value = {0.5f, 0.5f, 0.5f, 0.5f};
  rig.draw(LineLoop, loop);
  state.setPolygonMode(context, hw::HwFace::Front, hw::HwPolygonMode::Line);
  rig.draw(Quads, loop);
  EXPECT_TRUE(Covers(rig, outline)) << "each corner once, and no diagonal";

  rig.makeTargets(32, 32);
  state.setLineWidth(context, 3);
  rig.draw(Lines, white({{2, 2}, {10, 10}}));
  state.setPointSize(context, 4, 2);
  rig.draw(Points, white({{20, 20}, {33, 5}}));
  EXPECT_TRUE(Covers(
      rig, [](int x, int y) { return (x >= 2 && x < 10 && std::abs(y - x) <= 1) || InBox(x, y, 18, 19, 22, 21); }));
}

/// What the Yolt rig alone shows: stipple patterns and sprite coordinates, which Vorn draws through textures, and
/// patches, which Vorn does not tessellate.
TEST_P(Raster, TwoIndexedTrianglesOfARectangleLeaveWhatTheyLeaveApart) {
  // Two triangles of a list that share the diagonal and
  // their provoking vertex, as a processor splits a quad, are filled as the rectangle; the same list with each vertex
  // given apart is drawn triangle by triangle. Two that wind against each other face apart, and two of other provoking
  // vertices shade apart under flat shading.
  constexpr Color kBefore{0.2f, 0.2f, 0.2f, 0.2f}, kValue{0.4f, 0.2f, 0.6f, 0.8f}, kApart{0.8f, 0.6f, 0.2f, 0.4f};
  constexpr int kWidth = 70, kHeight = 45;
  constexpr std::array<std::array<float, 2>, 4> kCorners{{{3.5f, 2.5f}, {40.5f, 2.5f}, {40.5f, 30.5f}, {3.5f, 30.5f}}};
  const struct {
    const char* name;
    std::array<uint16_t, 6> list;
  } kLists[] = {{"across one diagonal", {1, 2, 0, 2, 3, 0}},
                {"across the other", {0, 1, 3, 1, 2, 3}},
                {"winding against each other", {1, 2, 0, 0, 3, 2}},
                {"of other provoking vertices", {0, 1, 2, 0, 2, 3}}};
  const auto draw = [&](unsigned workers, const std::array<uint16_t, 6>& list, bool flat, bool culls, bool indexed) {
    DrawRig rig(GetParam());
    rig.gpu.setWorkerCount(workers);
    rig.makeTargets(kWidth, kHeight);
    hw::RenderStateEntries& state = rig.layer.state;
    rig.fillTarget(kBefore, 0.5f);
    if (culls) state.setCullMode(rig.context, hw::HwCullMode::Back);
    state.setShadeModel(rig.context, !flat);
    rig.submit();
    const gpu::GpuCounters before = rig.gpu.counters();
    std::vector<RigVertex> corners;
    // Under flat shading one corner apart tells which vertex shaded each triangle.
    for (size_t i = 0; i < 4; ++i)
      corners.push_back(rig.at(kCorners[i][0], kCorners[i][1], flat && i == 2 ? kApart : kValue));
    if (indexed) {
      rig.setVertices(corners);
      const hw::SurfaceAddressRef indices = rig.allocate(sizeof list);
      std::memcpy(rig.cpu(indices), list.data(), sizeof list);
      const uint32_t count = 6, offset = 0;
      rig.layer.draw.drawIndexedMulti(rig.context,
                                      {&indices, 0, Triangles, hw::HwIndexType::Index16, {&count, 1}, {&offset, 1}});
    } else {
      std::vector<RigVertex> apart;
      for (const uint16_t index : list) apart.push_back(corners[index]);
      rig.draw(Triangles, apart);
    }
    return SubmitAndRead(rig, before);
  };
  for (const auto& c : kLists) {
    for (const bool flat : {false, true}) {
      for (const bool culls : {false, true}) {
        const Left apart = draw(1, c.list, flat, culls, false);
        for (const unsigned workers : {1u, 3u}) {
          const std::string name = std::string(c.name) + (flat ? ", flat" : "") + (culls ? ", culled" : "");
          ExpectSameLeft(draw(workers, c.list, flat, culls, true), apart, name.c_str(), workers);
        }
      }
    }
  }
}

class YoltRaster : public Raster {};

TEST_P(YoltRaster, LineStipplesRestartOnEachDraw) {
  state.setLineWidth(context, 1);
  state.setLineStipple(context, 1, 0x0F05);
  state.setLineStippleEnable(context, true);
  state.setStippleResetMode(context, hw::HwStippleReset::EachDraw);
  rig.draw(LineStrip, white({{0.5f, 3.5f}, {7.5f, 3.5f}, {30.5f, 3.5f}}));
  EXPECT_TRUE(Covers(rig, [](int x, int y) { return y == 3 && x < 30 && (0x0F05 >> x / 2 & 1); }));
}

/// The second piece of a strip, drawn under the mode that never restarts, counts on from where the first one ended.
TEST_P(YoltRaster, LineStipplesThatNeverRestartCountOnFromTheDrawBefore) {
  state.setLineWidth(context, 1);
  state.setLineStipple(context, 1, 0x0F05);
  state.setLineStippleEnable(context, true);
  state.setStippleResetMode(context, hw::HwStippleReset::EachDraw);
  rig.draw(LineStrip, white({{0.5f, 3.5f}, {7.5f, 3.5f}}));
  state.setStippleResetMode(context, hw::HwStippleReset::Never);
  rig.draw(LineStrip, white({{7.5f, 3.5f}, {30.5f, 3.5f}}));
  EXPECT_TRUE(Covers(rig, [](int x, int y) { return y == 3 && x < 30 && (0x0F05 >> x / 2 & 1); }));
}

/// The eight-sample pattern puts samples on the edges that a pixel shares with the column and the row before it. Rows
/// of a colour each, a quad apiece, under a line along one row and a point whose sides lie on pixel edges: once
/// resolved, each pixel that a primitive covers whole shows that primitive alone, the first row too, whichever way up
/// the viewport lies.
TEST_P(YoltRaster, EightSamplesOnAPixelsEdgesAreThatPixelsWhicheverWayUpTheViewportLies) {
  constexpr int kSide = 16;
  constexpr Color kPoint{0, 0, 1, 1}, kLine{1, 0, 1, 1};
  const auto rowColor = [](int y) { return Color{static_cast<float>(y % 2), static_cast<float>(1 - y % 2), 0, 1}; };
  state.setSampleLocationsEnable(context, true);
  for (const bool flipped : {false, true}) {
    SCOPED_TRACE(flipped);
    rig.makeTargets(kSide, kSide, 8);
    const hw::SurfaceDescription multisampled = rig.targets.color.targets[0].surface;
    if (flipped) rig.setViewport({0, kSide, kSide, -kSide});
    for (int y = 0; y < kSide; ++y) {
      const auto corner = [&](int x, int dy) {
        return rig.at(static_cast<float>(x), static_cast<float>(y + dy), rowColor(y));
      };
      rig.draw(Quads, {corner(0, 0), corner(kSide, 0), corner(kSide, 1), corner(0, 1)});
    }
    state.setLineWidth(context, 1);
    rig.draw(Lines, {rig.at(0, 4.5f, kLine), rig.at(kSide, 4.5f, kLine)});
    // Columns 8 and 9, from the bottom of row 8 to the middle of row 10.
    state.setPointSize(context, 2, 2.5f);
    rig.draw(Points, {rig.at(9, 9.25f, kPoint)});

    const hw::SurfaceDescription resolved = rig.makeSurface({.width = kSide, .height = kSide});
    rig.layer.target.setSpecialModeA(context, *rig.blocks.color, 1);
    rig.bindTargets(multisampled, {}, resolved);
    rig.fillTarget(kClear);
    rig.layer.target.setSpecialModeA(context, *rig.blocks.color, 0);
    EXPECT_TRUE(Shows(rig, resolved, [&](int x, int row) {
      const int y = flipped ? kSide - 1 - row : row;
      if (y == 4) return kLine;
      if (x < 8 || x > 9 || y < 8 || y > 10) return rowColor(y);
      if (y < 10) return kPoint;
      return Color{0, 0.5f, 0.5f, 1};  // half of the samples of row 10, which is green
    }));
  }
}

TEST_P(Raster, SpritesReplaceTheirCoordinates) {
  rig.showValues(1);
  rig.fillTarget(kClear);
  EXPECT_TRUE(Shows(rig, [](int x, int y) { return Color{(x + 0.5f) / 32, 1 - (y + 0.5f) / 32, 0, 1}; }));
}

/// What the Vorn rasteriser gives a set that sprites feed on the other primitives: the pattern texture's coordinates.
class VornRaster : public Raster {};

TEST_P(VornRaster, LinesCarryThePatternAcrossAndAlongAndTrianglesTheWindowsCells) {
  constexpr float kS0 = 0.25f, kS1 = 0.75f, kFactor = 2, kWidth = 4;
  // The middles of the second and third of the pattern's four slices.
  constexpr float kLineSlice = 1.5f / 4, kTriangleSlice = 2.5f / 4;
  rig.showValues(1);
  state.setLineWidth(context, kWidth);
  state.setLineStippleRange(context, kS0, kS1);
  state.setLineStipple(context, kFactor - 1, 0xFFFF);
  state.setStippleResetMode(context, hw::HwStippleReset::EachDraw);
  // From (2, 8) along x to (12, 8), then along y to (12, 28); the second part is drawn over the first.
  const auto pattern = [&](float across, float counted) {
    return Color{kS0 + (kS1 - kS0) * across, counted / (16 * kFactor), kLineSlice, 1};
  };
  const struct {
    hw::HwPrimitive primitive;
    std::vector<std::array<float, 2>> corners;
    float secondStartsAt;  ///< The pixels counted before the second part.
  } kCases[] = {{LineStrip, {{2, 8}, {12, 8}, {12, 28}}, 10}, {Lines, {{2, 8}, {12, 8}, {12, 8}, {12, 28}}, 0}};
  for (const auto& c : kCases) {
    rig.makeTargets(32, 32);
    std::vector<RigVertex> vertices;
    for (const auto& [x, y] : c.corners) vertices.push_back(rig.at(x, y, kClear));
    rig.draw(c.primitive, vertices);
    EXPECT_TRUE(Shows(rig, [&](int x, int y) {
      const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
      if (InBox(x, y, 10, 8, 14, 28)) return pattern(0.5f - (cx - 12) / kWidth, c.secondStartsAt + cy - 8);
      if (InBox(x, y, 2, 6, 12, 10)) return pattern(0.5f + (cy - 8) / kWidth, cx - 2);
      return kClear;
    })) << ToUnderlying(c.primitive);
  }

  rig.makeTargets(32, 32);
  rig.draw(Quads, white({{0, 0}, {32, 0}, {32, 32}, {0, 32}}));
  EXPECT_TRUE(Shows(rig, [&](int x, int y) {
    return Color{(static_cast<float>(x) + 0.5f) / 32, (static_cast<float>(y) + 0.5f) / 32, kTriangleSlice, 1};
  }));
}

TEST_P(YoltRaster, GroupedDrawsShadeEveryVertexOfTheirPatches) {
  const struct {
    hw::HwPrimitive primitive;
    uint32_t count;
    uint32_t mode;
    float factor;
    uint64_t shaded;  ///< 0 for a draw that is a fault.
  } kCases[] = {
      {Triangles, 7, 0, 3, 2 * 10},  // two patches of three segments to an edge, and an index left over
      {TriangleStrip, 5, 0, 2.5f, 3 * 6},
      {Triangles, 3, 1, 1.5f, 10},            // continuously, the odd number of segments above the factor
      {Triangles, 3, 0, 14.5f, 15 * 16 / 2},  // a discrete edge has the factor's whole part of segments
      {Triangles, 3, 0, 40, 16 * 17 / 2},     // and at most 15, more than the driver asks for in this mode
      {Points, 6, 0, 3, 0},                   // no patches, and no fault either
      {Triangles, 3 * 200000, 1, 15, 0},      // 136 vertices to a patch are too many for so many patches
  };
  rig.setVertices(white({{1, 1}, {20, 1}, {1, 20}}));
  for (const auto& c : kCases) {
    state.setTessellation(context, c.mode, c.factor, 1);
    const uint64_t before = rig.gpu.counters().vertices, faults = rig.faults.count();
    rig.layer.draw.drawAuto(context, c.primitive, c.count, true, 1);
    rig.submit();
    EXPECT_EQ(rig.gpu.counters().vertices - before, c.shaded) << c.count;
    EXPECT_EQ(rig.faults.count() - faults, c.shaded == 0 && c.primitive != Points) << c.count;
  }
  rig.faults.clear();
}

INSTANTIATE_TEST_SUITE_P(Chips, Raster, testing::ValuesIn(kRigChips), RigChipName);
INSTANTIATE_TEST_SUITE_P(Chips, YoltRaster, testing::Values(kRigChips[0]), RigChipName);
INSTANTIATE_TEST_SUITE_P(Chips, VornRaster, testing::ValuesIn(std::span(kRigChips).subspan(1)), RigChipName);

TEST(IndexedDraws, DrawWhatTheIndicesSayAcrossFlushes) {
  const struct {
    uint32_t capabilityLevel;
    hw::HwIndexType type;
    uint32_t misalignment;
  } kCases[] = {{4, hw::HwIndexType::Index16, 0},
                {4, hw::HwIndexType::Index32, 0},
                {4, hw::HwIndexType::Index32, 2},
                {0, hw::HwIndexType::Index16, 0}};
  for (const auto& c : kCases) {
    DrawRig rig({.capabilityLevel = c.capabilityLevel}, 2400);
    rig.makeTargets(32, 32);
    std::vector<RigVertex> points{rig.at(0, 0, kClear)};
    for (int i = 0; i < 1024; ++i) points.push_back(rig.at(i % 32 + 0.5f, i / 32 + 0.5f, kWhite));
    rig.setVertices(points);
    rig.layer.draw.setBaseVertexIndex(rig.context, 1);

    // One run for every third pixel, each with a restart index that must draw nothing.
    const uint32_t bytes = 2 * ToUnderlying(c.type);
    const hw::SurfaceAddressRef indices = rig.allocate(4096);
    std::vector<uint32_t> offsets;
    for (uint32_t index = 0; index < 1024; index += 3) {
      offsets.push_back(c.misalignment + 2 * bytes * static_cast<uint32_t>(offsets.size()));
      StoreUnaligned(rig.cpu(indices) + offsets.back(), index | uint64_t{1} << 8 * bytes);
    }
    rig.layer.draw.setIndexControlWord(rig.context, 1);
    rig.layer.draw.setIndexControlEnable(rig.context, true);
    const std::vector<uint32_t> counts(offsets.size(), 2);
    const unsigned before = rig.submissions;
    for (size_t done = 0; done < offsets.size();) {
      done += rig.layer.draw.drawIndexedMulti(
          rig.context,
          {&indices, 0, Points, c.type, std::span(counts).subspan(done), std::span(offsets).subspan(done)});
    }
    EXPECT_GT(rig.submissions, before);
    EXPECT_TRUE(Covers(rig, [](int x, int y) { return (32 * y + x) % 3 == 0; })) << c.capabilityLevel << " " << bytes;
  }
}

}  // namespace
}  // namespace vek::test
