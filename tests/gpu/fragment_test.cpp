/*
 * Draws small scenes through the hardware layer on an emulated GPU, then compares pixels, depth
 * words, counters and display state with values worked out in the tests. A DrawRig holds the
 * layer, its context, the bound targets and the command stream: state calls and draws queue
 * commands, submit() runs them, and helpers such as Shows and read fetch the outcome. State stays
 * in force until it is set again, so the order of calls matters, and several steps exist only to
 * undo what an earlier one left. Multisampled scenes are judged through a resolve: a fill with a
 * single-sampled surface bound as the third target.
 */
#include <functional>
#include <random>

#include "hw/chip/packets.h"
#include "hw/chip/registers.h"
#include "rig_checks.h"

namespace vek::test {
namespace {

/// The per-fragment tables on a Yolt chip and on Vorn chips of the three pixel-unit classes.
class Fragments : public testing::TestWithParam<RigChip> {
 protected:
  Fragments() { rig.makeTargets(4, 4); }

  // Returns the word of pixel (1, 1), the sixth of a target four pixels wide. Depth lies in its
  // upper 24 bits and stencil in the lower 8, as the expectations below unpack it.
  uint32_t depthAndStencil() { return rig.read(rig.targets.depth.surface)[5]; }

  DrawRig rig{GetParam()};
  // Both references point into rig, so rig has to stay declared ahead of them.
  hw::RenderStateEntries& state = rig.layer.state;
  hw::HwLayerContext& context = rig.context;
};

// The alphas 0.6, 0.8 and 0.5 appear again as literals in the table of blend weights, so a change
// here must be carried over there.
constexpr Color kSource{0.8f, 0.4f, 0.2f, 0.6f};
constexpr Color kDestination{0.2f, 1.0f, 0.6f, 0.8f};
constexpr Color kConstant{0.1f, 0.3f, 0.9f, 0.5f};

TEST_P(Fragments, BlendFactorsAndEquationsFollowTheirFormulas) {
  // Draws the source over the destination with one blend setup and compares the four channels with
  // formula(c), where c runs from 0 for red to 3 for alpha.
  const auto check = [&](hw::HwBlendFactor source, hw::HwBlendFactor destination, hw::HwBlendEquation equation,
                         auto formula) {
    // Blending is still on from the previous check. Unless it is turned off, the destination
    // colour would be mixed with the last result instead of replacing it.
    state.setBlendEnable(context, false);
    rig.fillTarget(kDestination);
    state.setBlendEnable(context, true);
    state.setBlendFunc(context, source, destination, source, destination);
    state.setBlendEquation(context, equation, equation);
    rig.fillTarget(kSource);
    EXPECT_TRUE(ShowsOnly(rig, {formula(0), formula(1), formula(2), formula(3)}))
        << ToUnderlying(source) << " " << ToUnderlying(equation);
  };
  state.setBlendColor(context, kConstant);
  // With a destination factor of Zero and an Add equation only the source term is left, so each
  // result shows a single source factor. Factor 4 in red, for example, gives 0.8 * 0.2 = 0.16.
  for (uint32_t factor = 0; factor < 15; ++factor) {
    check(hw::HwBlendFactor{factor}, hw::HwBlendFactor::Zero, hw::HwBlendEquation::Add, [&](int c) {
      const float s = kSource[c], d = kDestination[c], k = kConstant[c];
      // Indexed by the hardware number of the factor. 0.6 and 0.4 are the source alpha and its
      // complement, 0.8 and 0.2 those of the destination, 0.5 the constant alpha and its
      // complement. Entry 10 is the saturating factor: min(0.6, 1 - 0.8) = 0.2 for colour and 1
      // for alpha.
      const float weights[] = {0, 1,     s,    1 - s, d, 1 - d, 0.6f, 0.4f, 0.8f, 0.2f, c == 3 ? 1 : 0.2f,
                               k, 1 - k, 0.5f, 0.5f};
      return s * weights[factor];
    });
  }
  using enum hw::HwBlendFactor;
  // Unequal factors on the two sides reveal swapped operands or swapped factors: red is 0.8 - 0.6
  // * 0.2 = 0.68 here.
  check(One, SrcAlpha, hw::HwBlendEquation::Subtract, [](int c) { return kSource[c] - 0.6f * kDestination[c]; });
  check(SrcAlpha, One, hw::HwBlendEquation::ReverseSubtract, [](int c) { return kDestination[c] - 0.6f * kSource[c]; });
  // Min and Max must ignore the factors. Zero is chosen for both because applying it would turn
  // every channel to 0.
  check(Zero, Zero, hw::HwBlendEquation::Min, [](int c) { return std::min(kSource[c], kDestination[c]); });
  check(Zero, Zero, hw::HwBlendEquation::Max, [](int c) { return std::max(kSource[c], kDestination[c]); });
}

TEST_P(Fragments, LogicOpsAndWriteMasksActOnBits) {
  // The two fills as 8-bit values: 0.8 * 255 = 204 = 0xCC and 0.6 * 255 = 153 = 0x99. Between them
  // their bits cover all four pairings of source and destination, so no two of the sixteen
  // operations give the same byte.
  constexpr uint32_t s = 0xCC, d = 0x99;
  constexpr uint32_t kResults[] = {0,        s & d,    s & ~d, s,      ~s & d, d,      s ^ d,    s | d,
                                   ~(s | d), ~(s ^ d), ~d,     s | ~d, ~s,     ~s | d, ~(s & d), ~0u};
  for (uint32_t op = 0; op < 16; ++op) {
    // 0 turns logic operations off, which is why the operations themselves are passed as op + 1
    // below. The plain fill needs this and the full write mask to lay 0.6 in all four channels.
    state.setLogicOp(context, 0);
    state.setColorWriteMask(context, true, true, true, true);
    rig.fillTarget({0.6f, 0.6f, 0.6f, 0.6f});
    state.setLogicOp(context, op + 1);
    // Green and alpha are masked, so they must keep 0.6 whatever the operation does to red and
    // blue.
    state.setColorWriteMask(context, true, false, true, false);
    rig.fillTarget({0.8f, 0.8f, 0.8f, 0.8f});
    // The complements set the bits above the low byte as well, so the mask comes before scaling.
    // Operation 6 gives 0xCC ^ 0x99 = 0x55, or 85 / 255 = 1/3.
    const float result = (kResults[op] & 0xFF) / 255.0f;
    EXPECT_TRUE(ShowsOnly(rig, {result, 0.6f, result, 0.6f}, 0.1f)) << op;
  }
}

TEST_P(Fragments, AlphaDepthAndStencilCompareTheRightWayRound) {
  // Indexed by the hardware number of the comparison. The incoming value is the left operand, and
  // the stored value or the alpha reference is the right one.
  const std::function<bool(float, float)> kRelations[] = {[](float, float) { return false; },
                                                          std::less<>(),
                                                          std::equal_to<>(),
                                                          std::less_equal<>(),
                                                          std::greater<>(),
                                                          std::not_equal_to<>(),
                                                          std::greater_equal<>(),
                                                          [](float, float) { return true; }};
  using enum hw::HwStencilOp;
  state.setDepthTestEnable(context, true);
  state.setStencilEnable(context, true);
  state.setAlphaTestEnable(context, true);
  state.setStencilWriteMask(context, 0xFF, 0xFF);
  // The operations are given for stencil failure, depth failure and pass, in that order. Replace
  // on a pass lets the first draw of each pair store its reference.
  state.setStencilOp(context, hw::HwFace::Both, Keep, Keep, Replace);
  // Puts one of the three tests under the given function (0 alpha, 1 depth, 2 stencil) and lets
  // the other two always pass, so that the outcome depends on the chosen test alone. The same
  // value serves as alpha, as depth and, times ten, as stencil reference.
  const auto draw = [&](int test, hw::HwCompare function, float value, float red) {
    state.setAlphaFunc(context, test == 0 ? function : hw::HwCompare::Always, 0.4f);
    state.setDepthFunc(context, test == 1 ? function : hw::HwCompare::Always);
    state.setStencilFunc(context, hw::HwFace::Both, test == 2 ? function : hw::HwCompare::Always,
                         static_cast<uint8_t>(value * 10), 0xFF);
    rig.fillTarget({red, 0, 0, value}, value);
  };
  for (int test = 0; test < 3; ++test) {
    for (uint32_t function = 0; function < 8; ++function) {
      for (float value : {0.2f, 0.4f, 0.6f}) {
        // Lays down the right-hand operand: depth 0.4, stencil 4, and a picture without red. The
        // second draw is red, so red shows whether it passed.
        draw(test, hw::HwCompare::Always, 0.4f, 0);
        draw(test, hw::HwCompare{function}, value, 1);
        // Values on both sides of 0.4 catch swapped operands. Under Less, 0.2 passes and 0.6
        // fails; the wrong way round these two would trade places. 0.4 itself separates Less from
        // LessEqual.
        const bool passes = kRelations[function](value, 0.4f);
        EXPECT_TRUE(ShowsOnly(rig, {passes ? 1.0f : 0, 0, 0, passes ? value : 0.4f}))
            << test << " " << function << " " << value;
      }
    }
  }
}

TEST_P(Fragments, StencilOperationsOfEachFaceAndPolygonOffset) {
  using enum hw::HwStencilOp;
  state.setStencilEnable(context, true);
  state.setDepthTestEnable(context, true);
  state.setStencilWriteMask(context, 0xFF, 0xFF);
  // Wound the opposite way to the triangle at the end of this test, so it takes the back-face
  // state. Its long edge runs along x + y = 9, beyond the last pixel centre at (3.5, 3.5), so it
  // covers the whole target.
  const std::vector backFacing{rig.at(0, 0, kWhite), rig.at(0, 9, kWhite), rig.at(9, 0, kWhite)};
  // The operation under test with the stencil value before and after it. The cases at 255 and 0
  // tell the clamping increments and decrements from the wrapping ones, and Replace stores the
  // back reference 9.
  const struct {
    hw::HwStencilOp op;
    uint8_t before, after;
  } kCases[] = {{Keep, 7, 7},           {Zero, 7, 0},      {Replace, 7, 9},   {Increment, 7, 8},
                {Increment, 255, 255},  {Decrement, 0, 0}, {Invert, 7, 0xF8}, {IncrementWrap, 255, 0},
                {DecrementWrap, 0, 255}};
  for (const auto& c : kCases) {
    state.setDepthFunc(context, hw::HwCompare::Always);
    // The fill uses the front-face state: it always passes, replaces the stencil with c.before and
    // sets depth to 0.25.
    state.setStencilOp(context, hw::HwFace::Front, Zero, Zero, Replace);
    state.setStencilFunc(context, hw::HwFace::Front, hw::HwCompare::Always, c.before, 0xFF);
    rig.fillTarget(kWhite, 0.25f);
    state.setDepthFunc(context, hw::HwCompare::Less);
    // The triangle is not nearer than 0.25, so its depth test fails and the middle operation
    // applies. Zero in the other two places would show up if the pass or stencil-failure operation
    // ran instead.
    state.setStencilOp(context, hw::HwFace::Back, Zero, c.op, Zero);
    state.setStencilFunc(context, hw::HwFace::Back, hw::HwCompare::Always, 9, 0xFF);
    rig.draw(hw::HwPrimitive::Triangles, backFacing);
    // The depth has to be that of the fill, as the triangle failed: 0.25 * 0xFFFFFF = 4194303.75,
    // which rounds to 0x400000.
    EXPECT_EQ(depthAndStencil(), 0x400000u << 8 | c.after) << ToUnderlying(c.op);
  }

  // The loop leaves the comparison at Less, under which this triangle could be rejected by the
  // depth already stored.
  state.setDepthFunc(context, hw::HwCompare::Always);
  state.setPolygonOffset(context, 2, 3);
  // The offset is enabled for front faces only, and this triangle is wound to be one.
  state.setPolygonOffsetEnable(context, true, false);
  // Depth rises by 0.25 over 8 pixels in x, a slope of 1/32 per pixel. At the centre of pixel (1,
  // 1) it is 0.25 + 1.5 / 32, to which the factor 2 adds two slopes and the 3 units add 12 steps.
  rig.draw(hw::HwPrimitive::Triangles,
           {rig.at(0, 0, kWhite, 0.25f), rig.at(8, 0, kWhite, 0.5f), rig.at(0, 8, kWhite, 0.25f)});
  // A unit of offset is four steps of the 24-bit depth.
  EXPECT_NEAR(depthAndStencil() >> 8, (0.25 + (1.5 + 2) / 32) * 0xFFFFFF + 3 * 4, 1);
}

INSTANTIATE_TEST_SUITE_P(Chips, Fragments, testing::ValuesIn(kRigChips), RigChipName);

TEST(Families, AllDrawTheSameMultisampledScene) {
  constexpr RigChip kChips[] = {{13, 1, 0}, {13, 3}, {16, 24}, {16, 26}, {17, 3}, {18, 2},
                                {19, 1},    {19, 2}, {20, 41}, {21, 2},  {22, 2}, {19, 2, 4, true}};
  for (const RigChip& chip : kChips) {
    SCOPED_TRACE(chip.family);
    DrawRig rig(chip);
    hw::HwLayerContext& context = rig.context;
    hw::HwStateLayer& layer = rig.layer;
    rig.makeTargets(70, 40, 4);
    layer.state.setDepthTestEnable(context, true);
    rig.fillTarget(kClear, 1);
    // From here on only nearer fragments pass: the quads at 0.25 beat the cleared depth of 1, and
    // the later fill at 0.5 fails wherever a quad lies.
    layer.state.setDepthFunc(context, hw::HwCompare::Less);
    layer.sync.emitCacheFlushSync(context, hw::sync_flags::kDepthChange | hw::sync_flags::kForceCopyCheck);

    // The samples lie at 1/8, 3/8, 5/8 and 7/8 of a pixel's width: row y of the staircase covers y % 5 of its last.
    const hw::SurfaceAddressRef results = rig.allocate(layer.query.getQueryMemorySize(context, 1).size);
    hw::LayerOcclusionQuery query{{results, rig.cpu(results)}};
    layer.query.beginOcclusionQuery(context, query, 0, {&rig.blocks, 1});
    // Each row is a quad of its own, one pixel high. It ends y % 5 quarters into column 60, so a
    // row with remainder 1 ends at 60.25 and covers the sample at 1/8 but not the one at 3/8.
    for (int y = 0; y < 40; ++y) {
      const auto corner = [&](float x, int dy) { return rig.at(x, static_cast<float>(y + dy), kWhite, 0.25f); };
      rig.draw(hw::HwPrimitive::Quads,
               {corner(0, 0), corner(60 + y % 5 / 4.0f, 0), corner(60 + y % 5 / 4.0f, 1), corner(0, 1)});
      // Splits the stream while the query is open, so the count has to carry over from one
      // submission to the next.
      if (y == 20) rig.submit();
    }
    // The query must end before the blue fill, whose visible samples would otherwise be counted
    // too.
    layer.query.endOcclusionQuery(context, query, {&rig.blocks, 1});
    rig.fillTarget({0, 0, 1, 1}, 0.5f);

    const hw::SurfaceDescription resolved = rig.makeSurface({.width = 70, .height = 40});
    // The resolve binds no depth surface, so the depth test goes off first.
    layer.state.setDepthTestEnable(context, false);
    layer.target.setSpecialModeA(context, *rig.blocks.color, 1);
    rig.bindTargets(rig.targets.color.targets[0].surface, {}, resolved);
    // This fill carries out the resolve. Its colour does not appear in the result, which holds the
    // average of the samples drawn before.
    rig.fillTarget(kClear);
    EXPECT_TRUE(Shows(rig, resolved, [](int x, int y) {
      // Blue is 1 both in the white quads and in the fill, so only red and green show coverage: in
      // column 60, a row with remainder 3 averages to 0.75.
      const float white = x < 60 ? 1 : x == 60 ? y % 5 / 4.0f : 0;
      return Color{white, white, 1, 1};
    }));
    // Forty rows of 60 full pixels with 4 samples give 9600. In column 60 each remainder from 0 to
    // 4 occurs in 8 rows, adding 8 * (0 + 1 + 2 + 3 + 4) = 80.
    EXPECT_EQ(layer.query.getOcclusionResult(context, query, 0), 40 * 60 * 4 + 8 * 10);
  }
}

/// Vorn targets of 2, 4 and 6 samples, at positions of the test's own choosing, in whole twelfths of a pixel.
class VornMultisampling : public testing::TestWithParam<RigChip> {};

TEST_P(VornMultisampling, SamplesResolveToTheirAverage) {
  struct Case {
    hw::HwSampleCode code;
    std::vector<int> twelfths;  ///< Across the pixel, sample by sample; each also lies as far down as across.
  };
  const Case kCases[] = {{hw::HwSampleCode::Two, {3, 9}},
                         {hw::HwSampleCode::Four, {1, 4, 7, 10}},
                         {hw::HwSampleCode::Six, {1, 3, 5, 7, 9, 11}}};
  for (const Case& c : kCases) {
    const auto samples = static_cast<uint32_t>(c.twelfths.size());
    SCOPED_TRACE(samples);
    DrawRig rig(GetParam());
    hw::RenderStateEntries& state = rig.layer.state;
    hw::HwLayerContext& context = rig.context;
    std::vector<float> positions;
    // Inserts the value twice, as x and then y. The half keeps it in the middle of twelfth t, away
    // from the border where rounding could move it to a neighbour.
    for (const int t : c.twelfths) positions.insert(positions.end(), 2, (static_cast<float>(t) + 0.5f) / 12);
    state.setSamplePositions(context, c.code, positions);
    state.setSampleLocationsEnable(context, true);
    rig.makeTargets(48, 24, samples);
    rig.fillTarget(kClear, 1);
    const hw::SurfaceDescription multisampled = rig.targets.color.targets[0].surface;

    // Row y ends k + 1/2 twelfths into pixel 40, k = y % 12: there it covers the samples that lie left of that.
    for (int y = 0; y < 12; ++y) {
      const float end = 40 + (static_cast<float>(y % 12) + 0.5f) / 12;
      const auto corner = [&](float x, int dy) { return rig.at(x, static_cast<float>(y + dy), kWhite); };
      rig.draw(hw::HwPrimitive::Quads, {corner(0, 0), corner(end, 0), corner(end, 1), corner(0, 1)});
    }
    // Below, each sample alone takes a colour of its own: two samples in one place would not average to these.
    const auto colorOf = [&](uint32_t s) {
      return Color{static_cast<float>(s + 1) / static_cast<float>(samples), s % 2 == 0 ? 1.0f : 0.0f,
                   s == 0 ? 1.0f : 0.0f, 1};
    };
    state.setSampleMaskEnable(context, true);
    for (uint32_t s = 0; s < samples; ++s) {
      // Bit s of the mask admits sample s alone, so each pass over the lower half writes one
      // sample and leaves the others as they were.
      state.setSampleMaskByte(context, static_cast<uint8_t>(1u << s));
      const auto corner = [&](float x, float y) { return rig.at(x, y, colorOf(s)); };
      rig.draw(hw::HwPrimitive::Quads, {corner(0, 12), corner(48, 12), corner(48, 24), corner(0, 24)});
    }
    // The full mask returns before the resolve, whose fill would otherwise run with only the last
    // sample enabled.
    state.setSampleMaskByte(context, 0xFF);
    state.setSampleMaskEnable(context, false);

    const hw::SurfaceDescription resolved = rig.makeSurface({.width = 48, .height = 24});
    rig.bindTargets(multisampled, {}, resolved);
    rig.fillTarget(kClear);
    // The plain average of the colours. With four samples red is (0.25 + 0.5 + 0.75 + 1) / 4 =
    // 0.625, green 0.5 and blue 0.25.
    Color banded{};
    for (uint32_t s = 0; s < samples; ++s)
      for (int k = 0; k < 4; ++k) banded[k] += colorOf(s)[k] / static_cast<float>(samples);
    EXPECT_TRUE(Shows(rig, resolved, [&](int x, int y) {
      if (y >= 12) return banded;
      // With samples at twelfths 3 and 9, row 5 covers only the first, so pixel 40 shows 1/2; from
      // row 9 on it is fully white.
      const auto covered = std::ranges::count_if(c.twelfths, [&](int t) { return t <= y % 12; });
      const float white = x < 40 ? 1 : x == 40 ? static_cast<float>(covered) / static_cast<float>(samples) : 0;
      return Color{white, white, white, white};
    }));
  }
}

// Leaves out the first rig chip, so this suite depends on the order of kRigChips.
INSTANTIATE_TEST_SUITE_P(Chips, VornMultisampling, testing::ValuesIn(std::span(kRigChips).subspan(1)), RigChipName);

/// Large multisampled targets lie as the adapter's banks and channels want them, and hold their addresses in units of
/// 2 KB. These sit 2 KB into memory aligned for the layout: a form that kept only whole layout tiles would miss them.
TEST(VornLargeLayouts, TargetsOffTheirTilesBoundaryTestDepthAndResolveTheirSamples) {
  constexpr uint32_t kPipeConfig = 0x1006, kMemoryConfig = 0x7F;
  constexpr uint32_t kWidth = 48, kHeight = 24, kOffset = 0x800;
  for (const uint32_t samples : {2u, 4u}) {
    SCOPED_TRACE(samples);
    // Two pipes, banks at address bits 16 and 12 and a channel at bit 8: the banks interleave.
    DrawRig rig({.family = 4,
                 .revision = 0,
                 .registerAnswers = {{kPipeConfig, 3 << 1}, {kMemoryConfig, 11 << 12 | 7 << 16 | 3}},
                 .memoryBusBits = 128});
    // Lays out one of the rig's own targets in place, filling its levels and format block, and
    // returns a copy of the surface for binding.
    const auto makeLarge = [&](SurfaceFormat format, hw::SurfaceUsage usage, hw::TargetSurface& target) {
      hw::SurfaceLayoutRequest request{.format = format,
                                       .usage = usage,
                                       .width = kWidth,
                                       .height = kHeight,
                                       .samples = samples,
                                       .tiling = {1, 1, 16},
                                       .formatBlock = &target.formatBlock};
      hw::TakeRequestedShape(target.surface, request);
      const hw::SurfaceLayoutResult layout =
          rig.layer.surface.computeSurfaceLayout(rig.context, request, target.surface.levels);
      // Without this check the test could pass on an ordinary layout and prove nothing about large
      // ones.
      EXPECT_NE(target.formatBlock.words[11], 0u) << "no large layout";
      // The extra kOffset bytes leave room for the whole surface once its start has moved up by
      // that much.
      target.surface.memory = rig.allocate(layout.size + kOffset, layout.alignment);
      target.surface.memory.offset = kOffset;
      return target.surface;
    };
    const hw::SurfaceDescription color =
        makeLarge(SurfaceFormat::Rgba8, hw::SurfaceUsage::ColorTarget, rig.targets.color.targets[0]);
    const hw::SurfaceDescription depth =
        makeLarge(SurfaceFormat::Depth24Stencil8, hw::SurfaceUsage::DepthTarget, rig.targets.depth);
    rig.bindTargets(color, depth);
    hw::RenderStateEntries& state = rig.layer.state;
    state.setDepthTestEnable(rig.context, true);
    // The fill has to write 0.5 whatever the fresh depth memory holds. Less then admits the quads
    // at 0.25 and rejects the one at 0.75.
    state.setDepthFunc(rig.context, hw::HwCompare::Always);
    rig.fillTarget(kClear, 0.5f);
    state.setDepthFunc(rig.context, hw::HwCompare::Less);

    // Each sample takes a colour of its own in the lower half; in the upper half a far quad hides behind the fill.
    const auto colorOf = [&](uint32_t s) {
      return Color{static_cast<float>(s + 1) / static_cast<float>(samples), s % 2 == 0 ? 1.0f : 0.0f,
                   s == 0 ? 1.0f : 0.0f, 1};
    };
    state.setSampleMaskEnable(rig.context, true);
    for (uint32_t s = 0; s < samples; ++s) {
      state.setSampleMaskByte(rig.context, static_cast<uint8_t>(1u << s));
      const auto corner = [&](float x, float y) { return rig.at(x, y, colorOf(s), 0.25f); };
      rig.draw(hw::HwPrimitive::Quads, {corner(0, 0), corner(kWidth, 0), corner(kWidth, 12), corner(0, 12)});
    }
    state.setSampleMaskByte(rig.context, 0xFF);
    state.setSampleMaskEnable(rig.context, false);
    const auto far = [&](float x, float y) { return rig.at(x, y, kWhite, 0.75f); };
    rig.draw(hw::HwPrimitive::Quads, {far(0, 12), far(kWidth, 12), far(kWidth, kHeight), far(0, kHeight)});

    const hw::SurfaceDescription resolved = rig.makeSurface({.width = kWidth, .height = kHeight});
    state.setDepthTestEnable(rig.context, false);
    rig.bindTargets(color, {}, resolved);
    rig.fillTarget(kClear);
    Color banded{};
    for (uint32_t s = 0; s < samples; ++s)
      for (int k = 0; k < 4; ++k) banded[k] += colorOf(s)[k] / static_cast<float>(samples);
    // White in the lower rows would mean that the far quad had passed, and so that depth was
    // stored or looked up in the wrong place.
    EXPECT_TRUE(Shows(rig, resolved, [&](int, int y) { return y < 12 ? banded : kClear; }));
    EXPECT_EQ(rig.faults.count(), 0u);
  }
}

TEST(Families, CopyDepthIntoASampledSurface) {
  for (const RigChip& chip : {RigChip{13}, RigChip{17}, RigChip{19}}) {
    for (SurfaceFormat format : {SurfaceFormat::Depth24Stencil8, SurfaceFormat::Depth16, SurfaceFormat::Depth32F}) {
      DrawRig rig(chip);
      const hw::SurfaceDescription color = rig.makeSurface({.width = 64, .height = 64});
      const hw::SurfaceDescription depth = rig.makeSurface({.format = format, .width = 64, .height = 64});
      const hw::SurfaceDescription copy = rig.makeSurface({.format = format, .width = 64, .height = 64});
      rig.bindTargets(color, depth);
      rig.layer.state.setDepthTestEnable(rig.context, true);
      // Takes x and y from 0 to 1. Red and green hold the position, and depth is (x + 2y) / 3,
      // which stays within 0 to 1 and differs along both axes, so a transposed copy would show.
      const auto ramp = [&](float x, float y) { return rig.at(64 * x, 64 * y, {x, y, 0, 1}, (x + 2 * y) / 3); };
      const std::vector quad{ramp(0, 0), ramp(1, 0), ramp(1, 1), ramp(0, 1)};
      rig.draw(hw::HwPrimitive::Quads, quad);
      // Mode 1 binds the depth surface as source with the copy as third target, and the fill
      // performs the copy. Mode 0 then restores normal drawing without a depth surface, before the
      // copy is sampled.
      for (uint32_t mode : {1, 0}) {
        rig.layer.target.setDepthCopyMode(rig.context, *rig.blocks.depth, rig.targets.depth.copyMode = mode);
        rig.bindTargets(color, mode ? depth : hw::SurfaceDescription{}, copy);
        if (mode) rig.fillTarget(kClear);
      }
      rig.layer.state.setBlendEnable(rig.context, false);
      // Only red is written, with the sampled depth. Green and alpha must still come from the
      // first draw, which also shows that the copying fill left the colour target alone.
      rig.layer.state.setColorWriteMask(rig.context, true, false, false, false);
      rig.bindTexture(copy, {.minFilter = hw::HwMinFilter::Nearest});
      rig.draw(hw::HwPrimitive::Quads, quad);
      EXPECT_TRUE(Shows(rig,
                        [](int x, int y) {
                          // Pixel centres put half a pixel into x and y: ((x + 0.5) + 2 * (y +
                          // 0.5)) / (3 * 64). Pixel (0, 0) gives 1.5 / 192.
                          return Color{(x + 2 * y + 1.5f) / 192, (y + 0.5f) / 64, 0, 1};
                        }))
          << chip.family << " " << ToUnderlying(format);
    }
  }
}

TEST(CommandProcessor, CopiesCountsAndWaitsForTheDmaEngine) {
  for (ChipFamily family : {16, 19}) {
    DrawRig rig({family});
    hw::HwStateLayer& layer = rig.layer;
    rig.makeTargets(64, 64);
    std::vector<uint32_t> pattern(0x90000);
    std::generate(pattern.begin(), pattern.end(), std::mt19937(2));
    const hw::SurfaceAddressRef copied = rig.allocate(4 * pattern.size());
    layer.surface.copyMemoryCp(rig.context, 4 * pattern.size(), rig.upload(pattern), copied);
    // The copy has to be finished before the DMA engine, run separately below, reads from its
    // destination.
    rig.submit();

    std::vector<uint32_t> dmaWords(2048);
    hw::CommandBuffer dma;
    uint32_t fences = 0;
    layer.sync.initDmaCommandBuffer(dma, {dmaWords, {}});
    layer.sync.attachDmaCommandBuffer(rig.context, dma, {}, &fences);
    const hw::SurfaceDescription& tiled = rig.targets.color.targets[0].surface;
    hw::SurfaceDescription linear{.memory = rig.allocate(4 * 64 * 64)};
    linear.levels[0].pitch = linear.levels[0].unpaddedWidth = 64;
    // Byte 0x200000 is word 0x80000 of the pattern. The 0x4000 bytes copied are 0x1000 words, one
    // 64 by 64 surface, and match the range compared below.
    layer.surface.dmaCopyLinear(rig.context, 4 * 64 * 64, copied.advanced(0x200000), linear.memory);
    layer.surface.dmaCopyLinearToTiled(rig.context, linear, tiled);
    layer.sync.emitCacheFlushSync(rig.context, hw::sync_flags::k3dWaitsForDma);
    const auto stream = rig.commands.written();
    // Run on its own, the graphics stream must stop at the wait and consume less than its whole
    // length. The DMA stream runs only afterwards.
    EXPECT_LT(rig.gpu.createCommandProcessor(gpu::Engine::Graphics)->run(stream, 0), stream.size());
    rig.gpu.createCommandProcessor(gpu::Engine::Dma)->run(dma.written(), 0);
    EXPECT_EQ(rig.read(tiled), std::vector(pattern.begin() + 0x80000, pattern.begin() + 0x81000));

    // CP has one slot, so its second counter reads 0; the others count vertices and fragments.
    hw::HwCounterSelection selection;
    selection.fill(hw::kNoCounter);
    selection[0] = selection[2] = 1;
    selection[1] = selection[6 * hw::kCounterSelectionSlots] = 3;
    const hw::SurfaceAddressRef memory = rig.allocate(layer.counters.getResultBufferSize(rig.context, 4).size);
    const auto monitor = layer.counters.createPerfMonitor(rig.context, selection, {memory, rig.cpu(memory)});
    ASSERT_TRUE(layer.counters.reselectCounters(rig.context, *monitor, selection));
    EXPECT_EQ(monitor->registerCount, 4u);
    layer.counters.assignResultOffsets(rig.context, *monitor);
    layer.counters.emitCounterStart(rig.context, *monitor);
    rig.fillTarget(kWhite);
    layer.counters.emitCounterSample(rig.context, *monitor);
    // The sample is written when the stream runs, so results can be read only after this. The fill
    // is one vertex and 64 * 64 fragments.
    rig.submit();
    hw::CounterResults results{};
    layer.counters.readCounterResults(rig.context, *monitor, results);
    EXPECT_EQ((std::array{results[0], results[1], results[2], results[48]}),
              (std::array<uint64_t, 4>{1, 0, 1, 64 * 64}));
    EXPECT_EQ(rig.faults.count(), 0u);
  }
}

/// A Vorn counter counts draws, vertices, primitives or fragments by its number modulo 4, whichever of the blocks
/// that share its registers selected it; a fill is one point of one vertex over all of the target.
TEST(VornCounters, ReadBackTheWorkDoneSinceTheyStarted) {
  struct Selection {
    uint32_t block, counter;
    uint64_t expected;
  };
  constexpr uint32_t kSide = 32;
  // Counter 4 is 0 modulo 4 and counts draws, 5 counts vertices, 2 primitives and 7 fragments. Two
  // fills run while counting, hence 2, or 2 * 32 * 32 = 2048 fragments.
  constexpr Selection kSelections[] = {
      {0, 4, 2}, {1, 1, 2}, {3, 2, 2}, {5, 7, 2 * kSide * kSide}, {6, 3, 2 * kSide * kSide}, {8, 7, 2 * kSide * kSide},
      {9, 5, 2},
  };
  for (const ChipFamily family : {0u, 4u, 10u}) {
    SCOPED_TRACE(family);
    DrawRig rig({.family = family, .revision = 0});
    const hw::CounterEntries& counters = rig.layer.counters;
    hw::HwCounterSelection selection;
    selection.fill(hw::kNoCounter);
    for (const Selection& s : kSelections) selection[s.block * hw::kCounterSelectionSlots] = s.counter;
    rig.makeTargets(kSide, kSide);
    // If this fill were counted, the totals would be 3 and 3072.
    rig.fillTarget(kWhite);  // before the counters start
    const hw::SurfaceAddressRef memory = rig.allocate(counters.getResultBufferSize(rig.context, 16).size);
    const auto monitor = counters.createPerfMonitor(rig.context, selection, {memory, rig.cpu(memory)});
    ASSERT_TRUE(monitor);
    counters.assignResultOffsets(rig.context, *monitor);
    counters.emitCounterStart(rig.context, *monitor);
    rig.fillTarget(kWhite);
    rig.fillTarget(kClear);
    counters.emitCounterSample(rig.context, *monitor);
    rig.submit();
    hw::CounterResults results{};
    counters.readCounterResults(rig.context, *monitor, results);
    for (const Selection& s : kSelections)
      EXPECT_EQ(results[s.block * hw::kCounterSelectionSlots], s.expected) << "block " << s.block;
    EXPECT_EQ(rig.faults.count(), 0u);
  }
}

TEST(CommandProcessor, AFlipWaitsForTheBlankUnlessItIsAtOnce) {
  DrawRig rig;
  const hw::SyncEntries& sync = rig.layer.sync;
  const hw::SurfaceDescription first = rig.makeSurface({.width = 16, .height = 16});
  const hw::SurfaceDescription second = rig.makeSurface({.width = 16, .height = 16});
  constexpr uint32_t kAtTheBlank = 1;
  constexpr uint32_t kAtOnce = 0;

  sync.emitDisplayAddressA(rig.context, &first, 1, kAtTheBlank);
  rig.submit();
  // The flip is queued but not yet shown: the old address stays until a blank comes.
  EXPECT_EQ(rig.gpu.scanOutAddress(0), 0u);
  EXPECT_TRUE(rig.gpu.flipPending());
  // Waiting for the pending flip brings on the blank that completes it, so the count goes to 1 and
  // the new address takes effect.
  sync.emitCacheFlushSync(rig.context, hw::sync_flags::kFlipPending);
  rig.submit();
  EXPECT_EQ(rig.gpu.blankCount(), 1u);
  EXPECT_EQ(rig.gpu.scanOutAddress(0), first.memory.gpuAddress());
  sync.emitCacheFlushSync(rig.context, hw::sync_flags::kDisplayBlank);
  rig.submit();
  EXPECT_EQ(rig.gpu.blankCount(), 2u);

  sync.emitDisplayAddressA(rig.context, &second, 1, kAtOnce);
  sync.emitCacheFlushSync(rig.context, hw::sync_flags::kFlipPending);
  rig.submit();
  EXPECT_EQ(rig.gpu.scanOutAddress(0), second.memory.gpuAddress());
  EXPECT_EQ(rig.gpu.blankCount(), 2u) << "nothing is pending";
  EXPECT_EQ(rig.faults.count(), 0u);

  namespace reg = yolt::reg;
  // Writes the poll registers directly, to reach a condition that the sync calls do not produce.
  // The poll must end in a fault instead of waiting forever, and must not bring on further blanks.
  rig.commands.put(std::array{pm4::RegisterHeader(reg::kPollMask), 1u, pm4::RegisterHeader(reg::kPollReference), 1u,
                              pm4::RegisterHeader(reg::kPollControl), 1u});
  testing::internal::CaptureStderr();
  rig.submit();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(rig.faults.count(), 1u) << "no display status ever meets that poll";
  EXPECT_EQ(rig.gpu.blankCount(), 2u);
}

TEST(CommandProcessor, MutatedStreamsEndInAFaultOrAPicture) {
  DrawRig rig;
  rig.submit();
  rig.loadPrograms();
  rig.makeTargets(24, 24, 2);
  rig.layer.state.setDepthTestEnable(rig.context, true);
  rig.bindTexture(rig.makeSurface({.width = 20, .height = 20, .levelCount = 5}), {});
  rig.draw(hw::HwPrimitive::Triangles, {rig.at(0, 0, kClear), rig.at(30, 2, kWhite), rig.at(3, 30, kSource)});
  // Copied before the submit, while the words are still in the command buffer.
  const std::vector good(rig.commands.written().begin(), rig.commands.written().end());
  rig.submit();
  // The unchanged stream must run without a fault, or the count at the end would say nothing about
  // the mutations.
  ASSERT_EQ(rig.faults.count(), 0u);

  // The fixed seed makes every run try the same mutations, so a failure can be repeated.
  std::mt19937 random(3);
  testing::internal::CaptureStderr();
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint32_t> stream = good;
    // Sparing the counts at the end, since a draw of millions of vertices is legal but slow.
    for (int i = 0; i < 4; ++i) stream[random() % (stream.size() - 5)] ^= 1u << random() % 32;
    rig.commands.put(stream);
    rig.submit();
  }
  testing::internal::GetCapturedStderr();
  // Both outcomes must occur: some streams fault, and enough of them still draw.
  EXPECT_GT(rig.faults.count(), 0u);
  EXPECT_GT(rig.gpu.counters().fragments, 100000u);
}

}  // namespace
}  // namespace vek::test
