/*
 * Checks how render state becomes what a batch needs: viewport and guard factors, packed clip
 * planes, run flags, the polygon mode and the dirty bits. PrepareSoftVapProgramState copies
 * changed state into draw.copy, and the other functions work from that copy, so most tests write
 * the copy directly and skip the render state. The last test covers selection depths, which need
 * only vertex bytes and a depth range.
 */
#include "jit/draw/render_copy.h"

#include <gtest/gtest.h>

#include <cstring>

#include "device/device_fixture.h"
#include "device/hw_context.h"
#include "jit/draw/draw_context.h"
#include "jit/draw/selection.h"

namespace vek::jit {

using hw::HwCullMode;

namespace {

class DrawStateTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    // The functions under test receive draw and not the context, so a path mode set on the context
    // reaches them through this pointer.
    draw.hardware = context.get();
  }
  SoftVapDrawContext draw;
};

TEST_F(DrawStateTest, GuardFactorsFollowTheBandTheViewportAndTheMode) {
  struct Case {
    const char* name;
    GuardBand band;
    bool usable;
    uint32_t pathMode;
    uint32_t options;
    std::array<float, 4> scales;  // x maximum, x minimum, y minimum, y maximum
  };
  // The viewport is 100 by 50 at the origin, and the factors fit a centre and half size of 50.5
  // and 25.5. The x maximum is (2000 - 50.5) / 50.5 = 3899 / 101 and the x minimum (2000 + 50.5) /
  // 50.5 = 4101 / 101. A factor of 1 leaves no room beyond the viewport, and a zero limit gives it
  // to its own side alone.
  const Case kCases[] = {
      {"band", {-2000, 2000, -2000, 2000}, true, 0, 0, {3899.0f / 101, 4101.0f / 101, 4051.0f / 51, 3949.0f / 51}},
      {"a limit of zero", {-2000, 0, -2000, 2000}, true, 0, 0, {1, 4101.0f / 101, 4051.0f / 51, 3949.0f / 51}},
      {"unusable band", {-2000, 2000, -2000, 2000}, false, 0, 0, {1, 1, 1, 1}},
      {"balanced triangles", {-2000, 2000, -2000, 2000}, true, 0, kOptionBalancedTriangles, {1, 1, 1, 1}},
      {"edge flags", {-2000, 2000, -2000, 2000}, true, kPathModeEdgeFlags, 0, {10000, 10000, 10000, 10000}},
      {"selection", {-2000, 2000, -2000, 2000}, true, kPathModeSelection, 0, {1, 1, 1, 1}},
  };
  for (const Case& c : kCases) {
    context->setVertexPathMode(c.pathMode);
    draw.guardBand = c.band;
    draw.copy.guardBandUsable = c.usable;
    draw.copy.viewport = {0, 0, 100, 50, 0.25f, 0.75f};
    const JitViewportRequest request = UpdateViewportTransform(draw, c.options, hw::HwPrimitive::Triangles);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(request.scales[i], c.scales[i]) << c.name << " " << i;
    // Three scales come before three offsets: half the width and height and the depth span 0.75 -
    // 0.25, then the centre and the near depth 0.25.
    EXPECT_EQ(request.values, (std::array<float, 6>{50, 25, 0.5f, 50, 25, 0.25f})) << c.name;
  }
  context->setVertexPathMode(0);
}

TEST_F(DrawStateTest, EnabledPlanesArePackedInOrder) {
  // Bits 0 and 5 are set, and each plane carries its number in its first component, so plane 5
  // must turn up in slot 1.
  draw.copy.planeMask = 0b100001;
  for (uint32_t p = 0; p < device::kHwClipPlanes; ++p) draw.copy.planes[p] = {float(p), 1, 2, 3};
  JitViewportRequest request;
  UpdateClipPlanes(draw.copy, request);
  EXPECT_EQ(request.planeCount, 2u);
  EXPECT_EQ(request.planes[0][0], 0.0f);
  EXPECT_EQ(request.planes[1][0], 5.0f);
}

TEST_F(DrawStateTest, CullingAndShadingGiveTheRunFlags) {
  struct Case {
    bool cull;
    HwCullMode face;
    device::HwWinding front;
    bool smooth;
    hw::HwPrimitive mode;
    std::optional<uint32_t> flags;
  };
  using enum HwCullMode;
  using enum device::HwWinding;
  using hw::HwPrimitive;
  constexpr HwPrimitive kTriangles = HwPrimitive::Triangles;
  // Across the table, 0x1 comes with culling, 0x2 is added when the culled triangles are the
  // clockwise ones, and 0x10 comes with flat shading. Culling back faces while counterclockwise is
  // front removes clockwise triangles: 0xC + 0x1 + 0x2 = 0xF. No flags at all means that both
  // faces are culled and nothing is left to run.
  const Case kCases[] = {
      {false, Back, CounterClockwise, true, kTriangles, 0xC},
      {true, Front, CounterClockwise, true, kTriangles, 0xD},
      {true, Back, CounterClockwise, true, kTriangles, 0xF},
      {true, Front, Clockwise, true, kTriangles, 0xF},
      {true, Back, Clockwise, false, kTriangles, 0x1D},
      {true, Both, CounterClockwise, true, kTriangles, std::nullopt},
      {true, Both, CounterClockwise, true, HwPrimitive::Quads, std::nullopt},
      {false, Both, CounterClockwise, false, kTriangles, 0x1C},
      // Points and lines are never culled.
      {true, Both, CounterClockwise, true, HwPrimitive::Points, 0xC},
      {true, Both, CounterClockwise, false, HwPrimitive::LineStrip, 0x1C},
      {true, Front, Clockwise, true, HwPrimitive::Lines, 0xC},
  };
  for (const Case& c : kCases) {
    draw.copy.cullEnabled = c.cull;
    draw.copy.cullFace = c.face;
    draw.copy.frontFace = c.front;
    draw.copy.smoothShading = c.smooth;
    EXPECT_EQ(BatchRunFlags(draw.copy, c.mode), c.flags)
        << c.cull << int(c.face) << int(c.front) << c.smooth << int(c.mode);
  }
}

TEST_F(DrawStateTest, OnlyWhatTheRenderStateChangedIsCopiedAgain) {
  state->setViewport({1, 2, 30, 40, 0, 1});
  PrepareSoftVapProgramState(draw, *state, 4);
  EXPECT_EQ(draw.copy.viewport.width, 30.0f);
  EXPECT_EQ(draw.batchDirty, kBatchViewportDirty);

  draw.batchDirty = 0;
  // A width that the render state never held survives the next call only if the viewport is not
  // copied again.
  draw.copy.viewport.width = -7;
  PrepareSoftVapProgramState(draw, *state, 4);
  EXPECT_EQ(draw.copy.viewport.width, -7.0f);
  EXPECT_EQ(draw.batchDirty, 0u);

  state->setViewport({1, 2, 31, 40, 0, 1});
  PrepareSoftVapProgramState(draw, *state, 4);
  EXPECT_EQ(draw.copy.viewport.width, 31.0f);
}

TEST_F(DrawStateTest, PolygonModeIsResolvedByFacingAndCulling) {
  struct Case {
    uint32_t primitive;
    std::array<hw::HwPolygonMode, 2> modes;
    bool cull;
    HwCullMode face;
    ResolvedPolygonMode resolved;
  };
  using enum hw::HwPolygonMode;
  // The first mode belongs to front faces and the second to back faces. Once one side is culled
  // the other decides alone; two different modes without culling stay open until the facing is
  // known.
  const Case kCases[] = {
      {1, {Line, Fill}, false, HwCullMode::Back, ResolvedPolygonMode::NotPolygons},
      {4, {Fill, Fill}, false, HwCullMode::Back, ResolvedPolygonMode::Fill},
      {7, {Line, Fill}, false, HwCullMode::Back, ResolvedPolygonMode::ByFacing},
      {4, {Line, Fill}, true, HwCullMode::Back, ResolvedPolygonMode::Lines},
      {9, {Line, Point}, true, HwCullMode::Front, ResolvedPolygonMode::Points},
  };
  // This call takes over the state still pending, which would otherwise overwrite the first case's
  // values in the copy.
  PrepareSoftVapProgramState(draw, *state, 4);
  for (const Case& c : kCases) {
    draw.copy.polygonModes = c.modes;
    draw.copy.cullEnabled = c.cull;
    draw.copy.cullFace = c.face;
    PrepareSoftVapProgramState(draw, *state, c.primitive);
    EXPECT_EQ(draw.copy.polygonMode, c.resolved) << c.primitive;
  }
}

TEST_F(DrawStateTest, FlagsChangeOnlyWithThePathModeOrTheBalance) {
  uint32_t mode = 2, options = kOptionBase;
  context->pathFlags.set(device::VertexPath::BalancedToProcessor);
  RefreshDrawFlags(draw, mode, options);
  EXPECT_EQ(mode, 2 | kModeTriangleOutput | kModeDrawsTriangles);
  EXPECT_EQ(options, kOptionBase | kOptionBalancedTriangles);

  draw.batchDirty = 0;
  RefreshDrawFlags(draw, mode, options);
  EXPECT_EQ(draw.batchDirty, 0u);

  context->setVertexPathMode(kPathModeWideLines);
  RefreshDrawFlags(draw, mode, options);
  EXPECT_EQ(mode, 2 | kModeVertexPathMode);
  // The balance flag is still set on the context here, yet the wide line mode drops the option.
  EXPECT_EQ(options, kOptionBase);
  // The guard factors depend on the path mode and on balanced triangles, so a change of either
  // makes the viewport work stale.
  EXPECT_EQ(draw.batchDirty, kBatchViewportDirty);
  context->setVertexPathMode(0);
  context->pathFlags.clear(device::VertexPath::BalancedToProcessor);
}

/// Processed vertices whose positions only carry z and w.
std::vector<std::byte> Vertices(std::initializer_list<std::array<float, 2>> depths, uint32_t stride) {
  std::vector<std::byte> bytes(depths.size() * stride);
  size_t at = 0;
  for (const auto& [z, w] : depths) {
    const float position[4] = {0, 0, z, w};
    std::memcpy(bytes.data() + at, position, sizeof position);
    at += stride;
  }
  return bytes;
}

TEST(SelectionDepths, AreWindowDepthsAsFractionsOfTheRange) {
  const std::vector<std::byte> vertices = Vertices({{1, 1}, {0, 2}, {-3, 3}, {1, 4}}, 20);
  device::SoftwareSelectionHit hit;
  const uint16_t farAndMiddle[] = {0, 1};
  SelectionDepthList<uint16_t>(hit, {0, 1}, vertices.data(), 20, farAndMiddle);
  // Here z / w is 1 and 0. Depth 1 is stored as 4294965000, a little under the largest 32-bit
  // value, and depth 0.5 as half of that.
  EXPECT_EQ(hit, (device::SoftwareSelectionHit{true, 2147482500, 4294965000}));

  const uint32_t nearest[] = {2};
  // The same hit is passed again, so the range widens: z / w of -1 lowers the minimum to 0 and the
  // maximum stays.
  SelectionDepthList<uint32_t>(hit, {0, 1}, vertices.data(), 20, nearest);
  EXPECT_EQ(hit, (device::SoftwareSelectionHit{true, 0, 4294965000}));

  device::SoftwareSelectionHit polygon;
  SelectionDepthPolygon(polygon, {0.5f, 1}, vertices.data() + 20, 20, 3);  // depths 0.75, 0.5, 0.8125
  EXPECT_EQ(polygon, (device::SoftwareSelectionHit{true, 2147482500, 3489659062}));
}

}  // namespace
}  // namespace vek::jit
