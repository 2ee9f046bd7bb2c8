// The Vorn model's decoders of the render state: the layer's own entries write the registers, and what the model reads
// back out of them is the state that the entries were given.

#include <gtest/gtest.h>

#include <cmath>

#include "draw_rig.h"
#include "gpu/vorn/output_routing.h"
#include "gpu/vorn/vertex/vertex_unit.h"
#include "gpu/vorn/vorn_state_decoder.h"
#include "hw/chip/vorn/render_words.h"
#include "hw/vorn_pixel_loader.h"

namespace vek::test {
namespace {

using gpu::BlendEquation;
using gpu::BlendFactor;
using gpu::Compare;
using gpu::FillMode;
using gpu::StencilOp;

// Each TEST_P below runs once for each of these values, so an expectation either holds for all
// three families or branches on IsWideVornFamily(GetParam()).
constexpr ChipFamily kFamilies[] = {0, 4, 10};

/// A layer context of one family, and the model's registers after the streams of its entries.
class VornStateDecoder : public testing::TestWithParam<ChipFamily> {
 protected:
  // The recorder writes streams for the same family that the memory's pixel unit class is taken
  // from; the decoders are later given GetParam() too, so all sides agree on the register layout.
  VornStateDecoder() : recorder_(GetParam(), VornAdapter(), 1 << 16) {
    loaded_.memory = std::make_unique<gpu::vorn::PixelMemory>(vorn::PixelUnitClassOf(GetParam()));
    loaded_.registers = std::make_unique<gpu::vorn::RegisterFile>();
  }

  // Records one layer entry and feeds the resulting stream into loaded_. Nothing is reset between
  // calls, so state builds up within a test and a later case still sees what an earlier one set.
  template <class Entry, class... Args>
  void set(const Entry& entry, Args&&... args) {
    // A failed ASSERT returns from this helper alone, not from the test that called it; the test
    // then goes on with registers that lack this entry's values.
    ASSERT_TRUE(FeedPixelStream(recorder_.record(entry, std::forward<Args>(args)...), loaded_));
  }

  /// Binds one colour target and, when given, a depth target, as the live set.
  void bindTargets(const hw::SurfaceDescription& color, const hw::SurfaceDescription& depth = {}) {
    const hw::TargetEntries& t = recorder_.layer.target;
    hw::HwLayerContext& context = *recorder_.context;
    hw::ColorTargetPart colors{.colorTargetCount = 1};
    colors.targets[0].surface = color;
    // Without a depth argument the description stays default-constructed, and the depth block is
    // still filled and emitted along with the others.
    hw::DepthTargetPart depthPart;
    depthPart.surface = depth;
    hw::TargetBlockSet blocks{.depth = t.createDepthTargetRegs(context),
                              .color = t.createColorTargetRegs(context),
                              .special = t.createSpecialTargetRegs(context)};
    // These three calls go straight to the layer and not through set(), so loaded_ sees the
    // targets only when the two set() calls below feed their streams. The blocks have to be filled
    // before that.
    t.setColorTargets(context, colors, *blocks.color);
    t.setDepthTarget(context, depthPart, *blocks.depth);
    t.setSpecialTarget(context, {}, *blocks.special);
    set(t.updateSampleState, std::span(&blocks, 1));
    set(t.emitRenderTargets, std::span(&blocks, 1), false);
  }

  const hw::RenderStateEntries& state() const { return recorder_.layer.state; }
  gpu::RasterState raster() const { return gpu::vorn::DecodeRasterState(*loaded_.registers); }
  // Decodes the registers as they stand at the call, so a test can call it again after each
  // change. The write state is copied out only when the caller passes a pointer and the decoding
  // succeeded.
  gpu::FragmentState fragment(gpu::vorn::ColorWrites* writes = nullptr) {
    gpu::FragmentState decoded;
    const auto color = gpu::vorn::DecodeFragmentTests(*loaded_.registers, GetParam(), faults_, decoded);
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value. On failure the caller gets whatever the decoder had filled in.
    EXPECT_TRUE(color.has_value());
    if (color && writes) *writes = *color;
    return decoded;
  }

  VornRecorder recorder_;
  LoadedPixelProgram loaded_;
  // Collects the faults of every fragment() call and of DecodeTargets, so one count at the end of
  // a test covers both.
  gpu::FaultList faults_;
};

TEST_P(VornStateDecoder, TheViewportAndTheScissorAreTheWindowThatTheLayerWasGiven) {
  const hw::ViewportRecord viewport{
      .viewport = {.x = 8, .y = 4, .width = 64, .height = 32, .zNear = 0.25f, .zFar = 0.75f}};
  set(state().setViewports, std::span(&viewport, 1), hw::GuardBandParameters{});
  const hw::ScissorRecord scissor{.displayBox = {.x = 3, .y = 5, .width = 20, .height = 10}};
  set(state().setScissorRects, std::span(&scissor, 1));

  const gpu::RasterState decoded = raster();
  // The scale is half of each extent and the offset is the centre: x gives 64 / 2 = 32 and 8 + 32
  // = 40, y gives 16 and 4 + 16 = 20, and depth gives (0.75 - 0.25) / 2 = 0.25 and (0.25 + 0.75) /
  // 2 = 0.5. Each number is exact in binary, so the comparison needs no tolerance.
  const float scale[] = {32, 16, 0.25f}, offset[] = {40, 20, 0.5f};
  for (unsigned axis = 0; axis < 3; ++axis) {
    EXPECT_EQ(decoded.viewportScale[axis], scale[axis]) << "axis " << axis;
    EXPECT_EQ(decoded.viewportOffset[axis], offset[axis]) << "axis " << axis;
  }
  EXPECT_EQ(decoded.scissor.x0, 3);
  EXPECT_EQ(decoded.scissor.y0, 5);
  // The far edges are exclusive, origin plus size: 3 + 20 = 23 and 5 + 10 = 15.
  EXPECT_EQ(decoded.scissor.x1, 23);
  EXPECT_EQ(decoded.scissor.y1, 15);
}

TEST_P(VornStateDecoder, FacesAreCulledFilledAndOffsetAsTheEntriesSay) {
  struct Cull {
    hw::HwCullMode mode;
    bool front, back;
  };
  constexpr Cull kCulls[] = {{hw::HwCullMode::Front, true, false},
                             {hw::HwCullMode::Back, false, true},
                             {hw::HwCullMode::Both, true, true},
                             {hw::HwCullMode::None, false, false}};
  for (const Cull& c : kCulls) {
    // Each cull mode is crossed with both windings, because the culled flags belong to the front
    // and back faces and must not swap when the winding changes which face is the front.
    for (const uint32_t winding : {0u, 1u}) {
      set(state().setCullMode, c.mode);
      set(state().setFrontFace, winding);
      const gpu::RasterState decoded = raster();
      EXPECT_EQ(decoded.front.culled, c.front) << ToUnderlying(c.mode);
      EXPECT_EQ(decoded.back.culled, c.back) << ToUnderlying(c.mode);
      // A winding of 1 makes primitives of positive area the front-facing ones, and 0 makes them
      // back-facing.
      EXPECT_EQ(decoded.positiveAreaIsFront, winding == 1);
    }
  }

  set(state().setPolygonMode, hw::HwFace::Front, hw::HwPolygonMode::Line);
  set(state().setPolygonMode, hw::HwFace::Back, hw::HwPolygonMode::Point);
  // The two faces were given different modes, so a decoder that read one field for both would fail
  // here.
  EXPECT_EQ(raster().front.fill, FillMode::Lines);
  EXPECT_EQ(raster().back.fill, FillMode::Points);
  set(state().setPolygonMode, hw::HwFace::Both, hw::HwPolygonMode::Fill);
  EXPECT_EQ(raster().front.fill, FillMode::Solid);
  EXPECT_EQ(raster().back.fill, FillMode::Solid);

  set(state().setPolygonOffset, 2.0f, 3.0f);
  set(state().setPolygonOffsetEnable, true, false);
  // The offset itself is set without naming a face; the enable call then turns it on for the front
  // and leaves it off for the back.
  const gpu::RasterState offset = raster();
  EXPECT_EQ(offset.front.offsetSlope, 2.0f);
  EXPECT_EQ(offset.front.offsetUnits, 3.0f);
  // A face whose offset is disabled decodes as zero slope and zero units, so users of the raster
  // state need no separate enable flag.
  EXPECT_EQ(offset.back.offsetSlope, 0.0f);
  EXPECT_EQ(offset.back.offsetUnits, 0.0f);
}

TEST_P(VornStateDecoder, PointsAndLinesHaveTheSizesTheyWereGiven) {
  set(state().setPointSize, 3.5f, 2.0f);
  set(state().setPointSizeMin, 1.5f);
  set(state().setPointSizeMax, 64.0f);
  set(state().setLineWidth, 2.5f);
  // The five values differ from one another, so a mix-up of two registers, or of width and height,
  // shows up as a wrong number.
  const gpu::RasterState decoded = raster();
  EXPECT_EQ(decoded.pointWidth, 3.5f);
  EXPECT_EQ(decoded.pointHeight, 2.0f);
  EXPECT_EQ(decoded.pointSizeMin, 1.5f);
  EXPECT_EQ(decoded.pointSizeMax, 64.0f);
  EXPECT_EQ(decoded.lineWidth, 2.5f);
}

/// The planes go through the vertex unit's port, behind the constants; their enables are a register of their own.
TEST_P(VornStateDecoder, ClipPlanesAreWhereThePortPutThem) {
  // This test feeds a vertex unit and a register file of its own and leaves loaded_ alone, since
  // the planes are read back from the unit.
  DrawRig rig({.family = GetParam(), .revision = 0});
  gpu::vorn::RegisterFile registers;
  gpu::vorn::VertexUnit unit(rig.gpu, registers);
  // Plays a recorded stream into the register file and the vertex unit, packet by packet.
  const auto feed = [&](const Words& stream) {
    // A packet is one header dword followed by its data, so a header with three data dwords moves
    // the position on by four. The step is in the loop header, so packets skipped by the continue
    // are stepped over as well.
    for (size_t at = 0; at < stream.size(); at += 1 + vorn::pm4::DataDwordsOf(stream[at])) {
      if (vorn::pm4::TypeOf(stream[at]) != vorn::pm4::PacketType::Registers) continue;
      for (uint32_t i = 0; i < vorn::pm4::DataDwordsOf(stream[at]); ++i) {
        const uint32_t address = vorn::pm4::RegisterOfValue(stream[at], i);
        // The register is stored before the unit is told of the write, so the file already holds
        // the new value when the unit handles it.
        registers[address] = stream[at + 1 + i];
        unit.written(address, stream[at + 1 + i]);
      }
    }
  };
  for (uint32_t p = 0; p < gpu::kUserPlanes; ++p) {
    // Each plane gets its own values: plane 1 is (1, -1, 0.5, 2) and plane 2 is (2, -2, 1, 3).
    // Planes that trade places or channels that shift are therefore caught.
    const float k = static_cast<float>(p);
    feed(recorder_.record(state().setClipPlane, p, hw::HwVector{k, -k, 0.5f * k, 1 + k}));
  }
  // Bits 0, 2, 3 and 5 are set, one bit for each plane.
  feed(recorder_.record(state().setClipPlaneEnables, 0b101101u));
  EXPECT_EQ(vorn::reg::clip_plane_enables::Planes::get(registers[vorn::reg::kClipPlaneEnables]), 0b101101u);
  // The values are compared for each plane whatever its enable bit says: plane 1 is off in the
  // mask and still has to read back as it was written.
  const auto planes = unit.clipPlanes();
  for (uint32_t p = 0; p < gpu::kUserPlanes; ++p) {
    const float k = static_cast<float>(p);
    const float expected[] = {k, -k, 0.5f * k, 1 + k};
    for (unsigned c = 0; c < 4; ++c) EXPECT_EQ(planes[p][c], expected[c]) << "plane " << p << ", channel " << c;
  }
}

TEST_P(VornStateDecoder, EveryDepthFunctionSurvivesTheUnitsPermutation) {
  set(state().setDepthTestEnable, true);
  set(state().setDepthWrite, true);
  // The same number is cast to the layer's enum and to the model's, so the test relies on both
  // listing the eight functions in the same order. The register may number them differently, as
  // long as the decoder undoes it.
  for (uint32_t function = 0; function < 8; ++function) {
    set(state().setDepthFunc, static_cast<hw::HwCompare>(function));
    const gpu::FragmentState decoded = fragment();
    EXPECT_EQ(decoded.depthFunction, static_cast<Compare>(function));
    EXPECT_TRUE(decoded.depthWrite);
  }
  set(state().setDepthTestEnable, false);
  // With the test off the decoder reports a function that passes everything and no depth writes,
  // although setDepthWrite(true) is still in force.
  EXPECT_EQ(fragment().depthFunction, Compare::Always);
  EXPECT_FALSE(fragment().depthWrite);
}

TEST_P(VornStateDecoder, EachStencilFaceKeepsItsOwnFunctionAndOperationsAndBothShareReferenceAndMasks) {
  set(state().setStencilEnable, true);
  set(state().setStencilFunc, hw::HwFace::Front, hw::HwCompare::Greater, uint8_t{0x5A}, uint8_t{0xF0});
  set(state().setStencilFunc, hw::HwFace::Back, hw::HwCompare::LessEqual, uint8_t{0x5A}, uint8_t{0xF0});
  set(state().setStencilOp, hw::HwFace::Front, hw::HwStencilOp::Replace, hw::HwStencilOp::Increment,
      hw::HwStencilOp::Invert);
  set(state().setStencilOp, hw::HwFace::Back, hw::HwStencilOp::DecrementWrap, hw::HwStencilOp::Zero,
      hw::HwStencilOp::IncrementWrap);
  set(state().setStencilWriteMask, 0x3Cu, 0x3Cu);

  // Function and operations differ between the faces in every field, while reference and masks
  // were given the same values for both.
  const gpu::FragmentState decoded = fragment();
  EXPECT_TRUE(decoded.stencilTest);
  const gpu::StencilFace& front = decoded.stencilFront;
  const gpu::StencilFace& back = decoded.stencilBack;
  EXPECT_EQ(front.function, Compare::Greater);
  EXPECT_EQ(back.function, Compare::LessEqual);
  // The entry takes its operations in the order stencil fail, depth fail, pass.
  EXPECT_EQ(front.fail, StencilOp::Replace);
  EXPECT_EQ(front.depthFail, StencilOp::Increment);
  EXPECT_EQ(front.pass, StencilOp::Invert);
  EXPECT_EQ(back.fail, StencilOp::DecrementWrap);
  EXPECT_EQ(back.depthFail, StencilOp::Zero);
  EXPECT_EQ(back.pass, StencilOp::IncrementWrap);
  for (const gpu::StencilFace* face : {&front, &back}) {
    EXPECT_EQ(face->reference, 0x5A);
    EXPECT_EQ(face->testMask, 0xF0);
    // The write mask 0x3C differs from the test mask 0xF0, so a decoder that confused the two
    // would fail.
    EXPECT_EQ(face->writeMask, 0x3C);
  }
}

TEST_P(VornStateDecoder, TheAlphaTestTakesItsFunctionAndReference) {
  set(state().setAlphaFunc, hw::HwCompare::GreaterEqual, 0.5f);
  // The function has been set but the test is not enabled yet, so it has to decode as Always.
  EXPECT_EQ(fragment().alphaFunction, Compare::Always);
  set(state().setAlphaTestEnable, true);
  const gpu::FragmentState decoded = fragment();
  EXPECT_EQ(decoded.alphaFunction, Compare::GreaterEqual);
  // With eight bits, 0.5 * 255 = 127.5 falls between two steps, and either neighbour is about
  // 0.002 away, inside the tolerance of about 0.0039.
  EXPECT_NEAR(decoded.alphaReference, 0.5f, 1.0f / 255);  // A step of the shortest reference.
}

TEST_P(VornStateDecoder, BlendEquationsKeepTheirClampAndFactorsTheirMeaning) {
  // One equation of the layer and the pair it decodes to: the arithmetic, and whether the result
  // is clamped.
  struct Equation {
    hw::HwBlendEquation given;
    BlendEquation equation;
    bool clamps;
  };
  // The layer has a clamped and an unclamped form of the three additive equations, which map to
  // one model equation with a different flag. Min and Max have a single form each, and it decodes
  // as unclamped.
  constexpr Equation kEquations[] = {
      {hw::HwBlendEquation::Add, BlendEquation::Add, true},
      {hw::HwBlendEquation::AddUnclamped, BlendEquation::Add, false},
      {hw::HwBlendEquation::Subtract, BlendEquation::Subtract, true},
      {hw::HwBlendEquation::SubtractUnclamped, BlendEquation::Subtract, false},
      {hw::HwBlendEquation::ReverseSubtract, BlendEquation::ReverseSubtract, true},
      {hw::HwBlendEquation::ReverseSubtractUnclamped, BlendEquation::ReverseSubtract, false},
      {hw::HwBlendEquation::Min, BlendEquation::Min, false},
      {hw::HwBlendEquation::Max, BlendEquation::Max, false},
  };
  set(state().setBlendEnable, true);
  set(state().setBlendFunc, hw::HwBlendFactor::SrcAlpha, hw::HwBlendFactor::OneMinusSrcAlpha,
      hw::HwBlendFactor::DstColor, hw::HwBlendFactor::OneMinusConstantAlpha);
  // Only the colour equation changes; the alpha equation stays Add and the factors set above stay
  // in the registers, so each pass also shows that changing the equation leaves the factors alone.
  for (const Equation& e : kEquations) {
    set(state().setBlendEquation, e.given, hw::HwBlendEquation::Add);
    gpu::vorn::ColorWrites writes;
    const gpu::FragmentState decoded = fragment(&writes);
    EXPECT_TRUE(writes.blends);
    EXPECT_EQ(decoded.colorBlend.equation, e.equation) << ToUnderlying(e.given);
    EXPECT_EQ(decoded.colorBlend.clampsResult, e.clamps) << ToUnderlying(e.given);
    // The factors were given as colour source, colour destination, alpha source and alpha
    // destination, all four different.
    EXPECT_EQ(decoded.colorBlend.source, BlendFactor::SrcAlpha);
    EXPECT_EQ(decoded.colorBlend.destination, BlendFactor::OneMinusSrcAlpha);
    EXPECT_EQ(decoded.alphaBlend.source, BlendFactor::DstColor);
    EXPECT_EQ(decoded.alphaBlend.destination, BlendFactor::OneMinusConstantAlpha);
  }
  set(state().setBlendEnable, false);
  gpu::vorn::ColorWrites writes;
  // Only the write state matters here, so the decoded fragment state is dropped.
  fragment(&writes);
  EXPECT_FALSE(writes.blends);
}

/// The layer packs the colour in the order of the target's channels, which the model reads from the output format.
TEST_P(VornStateDecoder, TheBlendColorKeepsEachChannelToItsRegistersPrecision) {
  DrawRig rig({.family = GetParam(), .revision = 0});
  // One step of the register: wide families hold the colour in finer steps. 0.2 * 1023 = 204.6 is
  // not a whole step, so the value read back can differ from the given one by part of a step.
  const float step = IsWideVornFamily(GetParam()) ? 1.0f / 1023 : 1.0f / 255;
  const float expected[] = {0.2f, 0.4f, 0.6f, 0.8f};
  // The two formats hold red and blue in opposite places, so a fixed channel order in the layer or
  // the decoder would swap 0.2 and 0.6 in one of the passes.
  for (const SurfaceFormat format : {SurfaceFormat::Bgra8, SurfaceFormat::Rgba8}) {
    // The target is bound before the colour is set, so that its channel order is known when the
    // entry packs the colour.
    bindTargets(rig.makeSurface({.format = format, .width = 16, .height = 16}));
    set(state().setBlendColor, hw::HwVector{0.2f, 0.4f, 0.6f, 0.8f});
    const gpu::Float4 decoded = fragment().blendColor;
    for (unsigned c = 0; c < 4; ++c)
      EXPECT_NEAR(decoded[c], expected[c], step) << "channel " << c << " of format " << ToUnderlying(format);
  }
}

TEST_P(VornStateDecoder, LogicOperationsGiveTheResultOfEachPairOfBits) {
  // GL's sixteen operations from CLEAR to SET, each as a function of the source and destination bits.
  using Operation = bool (*)(bool, bool);
  // The index is the operation's place in GL's order. Lambdas without captures convert to plain
  // function pointers, which lets the table be constexpr.
  constexpr Operation kOperations[16] = {
      [](bool, bool) { return false; },         [](bool s, bool d) { return s && d; },
      [](bool s, bool d) { return s && !d; },   [](bool s, bool) { return s; },
      [](bool s, bool d) { return !s && d; },   [](bool, bool d) { return d; },
      [](bool s, bool d) { return s != d; },    [](bool s, bool d) { return s || d; },
      [](bool s, bool d) { return !(s || d); }, [](bool s, bool d) { return s == d; },
      [](bool, bool d) { return !d; },          [](bool s, bool d) { return s || !d; },
      [](bool s, bool) { return !s; },          [](bool s, bool d) { return !s || d; },
      [](bool s, bool d) { return !(s && d); }, [](bool, bool) { return true; },
  };
  // The entry takes the operation's number plus one, because 0 switches logic operations off, as
  // the end of the test shows.
  for (uint32_t op = 0; op < 16; ++op) {
    set(state().setLogicOp, op + 1);
    uint8_t table = 0;
    // Bit number row of the table is the result for source = row / 2 and destination = row % 2.
    // AND is true only in row 3 and gives 0x8, copy is true in rows 2 and 3 and gives 0xC, and XOR
    // is true in rows 1 and 2 and gives 0x6.
    for (unsigned row = 0; row < 4; ++row) table |= uint8_t{kOperations[op](row >= 2, (row & 1) != 0)} << row;
    EXPECT_EQ(fragment().logicOp, std::optional<uint8_t>(table)) << "operation " << op;
  }
  set(state().setLogicOp, 0u);
  EXPECT_FALSE(fragment().logicOp.has_value());
}

/// The targets that the layer binds are found where the rig's surfaces hold them, element by element, with the depth
/// one byte above the stencil of its element.
TEST_P(VornStateDecoder, TargetsAreMappedOntoTheSurfacesThatTheLayerBound) {
  // Neither size is a power of two or a multiple of eight, and they differ, so mistakes in pitch,
  // in rounding up or in the order of x and y move elements to wrong places.
  constexpr uint32_t kWidth = 45, kHeight = 70;
  DrawRig rig({.family = GetParam(), .revision = 0});
  const hw::SurfaceDescription color =
      rig.makeSurface({.format = SurfaceFormat::Bgra8, .width = kWidth, .height = kHeight});
  const hw::SurfaceDescription depth =
      rig.makeSurface({.format = SurfaceFormat::Depth24Stencil8, .width = kWidth, .height = kHeight});
  std::vector<std::byte> pattern(size_t{kWidth} * kHeight * 4);
  // The cast keeps the low eight bits. The first byte of element e is 29 * e modulo 256, which
  // repeats only after 256 elements, so no two elements in one row of 45 or one column of 70 share
  // it.
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = std::byte(i * 7 + i / 4);
  rig.write(color, pattern);
  rig.write(depth, pattern);

  bindTargets(color, depth);
  // The scissor is opened to the whole surface, so the decoded state covers each element that is
  // compared below.
  const hw::ScissorRecord scissor{.displayBox = {.width = int32_t{kWidth}, .height = int32_t{kHeight}}};
  set(state().setScissorRects, std::span(&scissor, 1));
  set(state().setColorWriteMask, true, true, true, true);
  set(state().setDepthTestEnable, true);
  set(state().setStencilEnable, true);

  gpu::vorn::ColorWrites writes;
  // fragment() fills writes during this initialisation, and DecodeTargets below takes it as input,
  // so the order cannot be turned round.
  gpu::DrawState decoded{.raster = raster(), .fragment = fragment(&writes)};
  gpu::vorn::SurfaceMapper surfaces(rig.gpu);
  ASSERT_TRUE(gpu::vorn::DecodeTargets(*loaded_.registers, GetParam(), writes, surfaces, faults_, decoded));
  const gpu::FragmentState& f = decoded.fragment;
  ASSERT_EQ(f.targetCount, 1u);
  EXPECT_EQ(f.targets[0].writeMask, 0xFu);
  EXPECT_EQ(f.targets[0].codec.bytes(), 4u);
  // Red is in byte 2, green in byte 1, blue in byte 0 and alpha in byte 3.
  EXPECT_EQ(f.targets[0].channels, (std::array<uint8_t, 4>{2, 1, 0, 3})) << "blue is the lowest byte";
  EXPECT_EQ(f.depthTarget.depthBytes, 3u);
  EXPECT_FALSE(f.depthTarget.isFloat);
  ASSERT_TRUE(f.depthTarget.depth && f.depthTarget.stencil);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      // The pattern is linear, row after row, while the views find an element through term().
      // Equal bytes mean that the model's addressing agrees with how the rig wrote the surface.
      const std::byte* expected = &pattern[(size_t{y} * kWidth + x) * 4];
      const gpu::SurfaceView& target = f.targets[0].surface;
      // ASSERT stops at the first wrong element; one addressing mistake could otherwise report
      // thousands of the 3150.
      ASSERT_EQ(std::memcmp(target.at(target.term(x, y, 0)), expected, 4), 0) << x << ", " << y;
      const gpu::SurfaceView& stencil = f.depthTarget.stencil;
      ASSERT_EQ(*stencil.at(stencil.term(x, y, 0)), expected[0]) << x << ", " << y;
      const gpu::SurfaceView& depthView = f.depthTarget.depth;
      ASSERT_EQ(std::memcmp(depthView.at(depthView.term(x, y, 0)), expected + 1, 3), 0) << x << ", " << y;
    }
  }
  // Both lists have to be empty: the decoders report into faults_, while the rig keeps its own.
  EXPECT_EQ(faults_.count(), 0u);
  EXPECT_EQ(rig.faults.count(), 0u);
}

/// A component that a routing case expects: output register and channel, or a constant.
struct Expected {
  int output;  ///< Below 0 for the constant.
  // The constant when output is below 0, otherwise the channel number, stored as a float.
  float value;
};
// Names a channel of a vertex output; small whole numbers are exact as floats, so the later
// comparison with the channel can be exact.
constexpr Expected R(int output, int channel) { return {output, static_cast<float>(channel)}; }
constexpr Expected kZero{-1, 0}, kOne{-1, 1};

// One setInterpolatorControl call and the routing that it has to produce.
struct RoutingCase {
  const char* name;
  // Each entry is a count of components, and 0 means not sent. The texture sets start at index 4
  // and the point size is the last entry, index 20; entries left out of an initialiser are zero.
  std::array<uint32_t, 21> description;  ///< Colour 0, colour 1, back colours, eight texture sets, ..., point size.
  // Bit n marks texture set n, so 0b10 makes set 1 a sprite set, which is varying 3.
  uint32_t spriteSets;
  std::vector<std::array<Expected, 4>> varyings;
  // The default matches no varying number, so such a case expects no sprite at all.
  unsigned spriteVarying = ~0u;
  /// What back-facing primitives take in place of the colours, from varying 10 on.
  std::vector<std::array<Expected, 4>> backs = {};
};

TEST_P(VornStateDecoder, VertexOutputsReachThePixelInputsThatTheirSetsName) {
  // The outputs lie as the compiler puts them: the position, the point size, the colour slots (front 0, back 0, front
  // 1, back 1), then a register for each texture set. The colours are varyings 0 and 1, the sets 2 on.
  const RoutingCase cases[] = {
      {"a colour and two sets",
       {4, 0, 0, 0, 2, 4},
       0,
       {{R(1, 0), R(1, 1), R(1, 2), R(1, 3)},
        {kZero, kZero, kZero, kOne},
        {R(2, 0), R(2, 1), kZero, kOne},
        {R(3, 0), R(3, 1), R(3, 2), R(3, 3)}}},
      {"two colours take all four slots, and an empty set reads (0, 0, 0, 1)",
       {3, 4, 0, 0, 3, 0, 1},
       0,
       {{R(1, 0), R(1, 1), R(1, 2), kOne},
        {R(3, 0), R(3, 1), R(3, 2), R(3, 3)},
        {R(5, 0), R(5, 1), R(5, 2), kOne},
        {kZero, kZero, kZero, kOne},
        {R(6, 0), kZero, kZero, kOne}},
       ~0u,
       {{R(2, 0), R(2, 1), R(2, 2), kOne}, {R(4, 0), R(4, 1), R(4, 2), R(4, 3)}}},
      {"a back colour beside the front one, the point size before both, and no second colour",
       {4, 0, 4, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
       0,
       {{R(2, 0), R(2, 1), R(2, 2), R(2, 3)}, {kZero, kZero, kZero, kOne}, {R(4, 0), kZero, kZero, kOne}},
       ~0u,
       {{R(3, 0), R(3, 1), R(3, 2), R(3, 3)}}},
      {"only the position", {}, 0, {{R(1, 0), kZero, kZero, kOne}}},
      {"a sprite set after a sent one",
       {4, 0, 0, 0, 4},
       0b10,
       {{R(1, 0), R(1, 1), R(1, 2), R(1, 3)},
        {kZero, kZero, kZero, kOne},
        {R(2, 0), R(2, 1), R(2, 2), R(2, 3)},
        {kZero, kZero, kZero, kZero}},
       3},
      {"a sprite set that the vertices do not send still takes three places before the next",
       {4, 0, 0, 0, 0, 4},
       0b01,
       {{R(1, 0), R(1, 1), R(1, 2), R(1, 3)},
        {kZero, kZero, kZero, kOne},
        {kZero, kZero, kZero, kZero},
        {R(2, 0), R(2, 1), R(2, 2), R(2, 3)}},
       2},
  };
  // Two colours and eight texture sets take varyings 0 to 9, so the back colours begin at 10.
  constexpr unsigned kBacks = 10;
  // In the first case position is output 0, colour 0 is output 1 and the sets follow at 2 and 3.
  // Set 0 sends two components, so its last two are filled with 0 and 1. In the second case two
  // colours take outputs 1 to 4, which moves set 0 to output 5.
  for (const RoutingCase& c : cases) {
    SCOPED_TRACE(c.name);
    set(recorder_.layer.vertex.setInterpolatorControl, std::span<const uint32_t>(c.description), c.spriteSets);
    // A fresh list for each case, so the message printed on failure belongs to that case.
    gpu::FaultList faults;
    const auto routing = gpu::vorn::DecodeOutputRouting(*loaded_.registers, GetParam(), faults);
    ASSERT_TRUE(routing.has_value()) << (faults.messages().empty() ? "" : faults.messages().back());
    // Back colours raise the count past the fixed start at 10, whatever number of sets is in use:
    // the second case lists five varyings and two backs and has to report 12.
    ASSERT_EQ(routing->inputs.varyingCount, c.backs.empty() ? c.varyings.size() : kBacks + c.backs.size());
    std::vector<std::pair<unsigned, std::array<Expected, 4>>> expected;
    for (unsigned n = 0; n < c.varyings.size(); ++n) expected.emplace_back(n, c.varyings[n]);
    for (unsigned n = 0; n < c.backs.size(); ++n) {
      // The front colour's varying names the one that replaces it on back-facing primitives: 10
      // for colour 0 and 11 for colour 1.
      EXPECT_EQ(routing->inputs.varyings[n].back, std::optional<uint8_t>(kBacks + n)) << "colour " << n;
      expected.emplace_back(kBacks + n, c.backs[n]);
    }
    if (c.backs.empty()) {
      EXPECT_FALSE(routing->inputs.varyings[0].back.has_value());
    }
    for (const auto& [n, components] : expected) {
      EXPECT_EQ(routing->inputs.varyings[n].sprite, n == c.spriteVarying) << "varying " << n;
      // The sources of a sprite varying are not compared, so the zeros listed for it in the table
      // only hold its place.
      if (n == c.spriteVarying) continue;
      for (unsigned k = 0; k < 4; ++k) {
        const gpu::vorn::ComponentSource& got = routing->sources[n][k];
        const Expected& want = components[k];
        // The flag is checked first because it decides which fields count: value for a constant,
        // output and channel otherwise.
        EXPECT_EQ(got.constant, want.output < 0) << "varying " << n << " component " << k;
        if (want.output < 0) {
          EXPECT_EQ(got.value, want.value) << "varying " << n << " component " << k;
        } else {
          EXPECT_EQ(got.output, want.output) << "varying " << n << " component " << k;
          EXPECT_EQ(got.channel, want.value) << "varying " << n << " component " << k;
        }
      }
    }
  }
}

TEST_P(VornStateDecoder, RoutingWordsThatReadPastTheSentComponentsAreFaults) {
  const std::array<uint32_t, 21> description{4, 0, 0, 0, 2};
  set(recorder_.layer.vertex.setInterpolatorControl, std::span<const uint32_t>(description), 0u);
  // Set 0 moved past the two components that the vertices send.
  const uint32_t address = IsWideVornFamily(GetParam()) ? vorn::reg::kWideRoutingWords : vorn::reg::kRoutingWords;
  (*loaded_.registers)[address] += IsWideVornFamily(GetParam()) ? 2 : 1;
  gpu::FaultList faults;
  // The vertices send components 0 and 1 of set 0. Once its word is moved on by two components the
  // first read is component 2, and the decoder has to refuse the routing instead of returning a
  // partial one.
  EXPECT_FALSE(gpu::vorn::DecodeOutputRouting(*loaded_.registers, GetParam(), faults).has_value());
  // The first bad read ends in a single message, and the check of its text below relies on there
  // being one.
  ASSERT_EQ(faults.messages().size(), 1u);
  EXPECT_NE(faults.messages()[0].find("texture set 0 reads packed component 2"), std::string::npos)
      << faults.messages()[0];
}

// A family added to kFamilies is run through every test without further changes. The number at the
// end of a test's name is the index in that array, so /2 is family 10.
INSTANTIATE_TEST_SUITE_P(Families, VornStateDecoder, testing::ValuesIn(kFamilies));

}  // namespace
}  // namespace vek::test
