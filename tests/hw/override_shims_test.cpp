/*
 * Checks how a block of override words changes what a state layer does. Most tests build one layer
 * with a block and one without, call the same entry on both, and expect the forced layer to write
 * what the plain one writes for the arguments that the block dictates. In the block, a pair of
 * words switches a shim on, and further pairs each hold a flag and then a value for one argument.
 * Other tests look at the installed entries, at returned results, and at capability words that are
 * updated after the layer was made.
 */
#include <gtest/gtest.h>

#include <bit>
#include <initializer_list>
#include <utility>

#include "hw/state_layer.h"
#include "vorn_recorder.h"

namespace vek {

using hw::HwRect;
using hw::OverrideBlock;
using hw::SurfaceUsage;

namespace {

// Takes pairs of word index and value. An index that is left out keeps the block's initial value,
// which is how the tests leave a switch off; of two pairs with the same index, the later one wins.
OverrideBlock BlockOf(std::initializer_list<std::pair<uint32_t, uint32_t>> words) {
  OverrideBlock block;
  for (const auto& [word, value] : words) block.words[word] = value;
  return block;
}

// The block holds 32-bit integers, so a float goes in as its bit pattern and not as a converted
// number: 0.25f becomes 0x3E800000, where a cast would give 0.
uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }

// Two recorders of the same family. The revision 2, the 8192 dwords and the empty adapter record
// passed for `forced` repeat the defaults that `plain` uses, so the block is the only difference
// between them and any difference in the words comes from it.
struct Layers {
  explicit Layers(const OverrideBlock& block, ChipFamily family = 19)
      : plain(family), forced(family, 2, 8192, {}, block) {}
  Recorder plain;
  Recorder forced;
};

// Each forced call must write what the plain layer writes for the arguments that the block gives.
TEST(OverrideShims, SubstituteTheBlocksArguments) {
  {
    // Words 195 and 196 install the shim, 197 says that a comparison is given, and 198 gives it: 7
    // is Always, so a call with Less must write what Always writes.
    Layers l(BlockOf({{195, 1}, {196, 1}, {197, 1}, {198, 7}}));
    EXPECT_EQ(l.forced.record(l.forced.layer.state.setDepthFunc, hw::HwCompare::Less),
              l.plain.record(l.plain.layer.state.setDepthFunc, hw::HwCompare::Always));
  }
  {
    // A value of 0 is a value once the shim is installed; the reference is left alone.
    Layers l(BlockOf({{141, 1}, {142, 1}, {143, 1}, {144, 0}}));
    EXPECT_EQ(l.forced.record(l.forced.layer.state.setAlphaFunc, hw::HwCompare::Greater, 0.5f),
              l.plain.record(l.plain.layer.state.setAlphaFunc, hw::HwCompare::Never, 0.5f));
  }
  {
    // One value stands in for both arguments: 0xFF and 0x0F both become 0x3C.
    Layers l(BlockOf({{715, 1}, {716, 1}, {717, 1}, {718, 0x3C}}));
    EXPECT_EQ(l.forced.record(l.forced.layer.state.setStencilWriteMask, 0xFFu, 0x0Fu),
              l.plain.record(l.plain.layer.state.setStencilWriteMask, 0x3Cu, 0x3Cu));
  }
  {
    // Each component has a flag and a value of its own. Only the second and the fourth are given
    // here, so 0.5 goes through in the first and the third.
    Layers l(BlockOf({{151, 1}, {152, 1}, {155, 1}, {156, Bits(0.25f)}, {159, 1}, {160, Bits(1.0f)}}));
    EXPECT_EQ(l.forced.record(l.forced.layer.state.setBlendColor, hw::HwVector{0.5f, 0.5f, 0.5f, 0.5f}),
              l.plain.record(l.plain.layer.state.setBlendColor, hw::HwVector{0.5f, 0.25f, 0.5f, 1.0f}));
  }
  {
    // Only the mode is forced, with 2 for Fill. The face is passed on as the caller gave it.
    Layers l(BlockOf({{299, 1}, {300, 1}, {303, 1}, {304, 2}}));
    EXPECT_EQ(l.forced.record(l.forced.layer.state.setPolygonMode, hw::HwFace::Back, hw::HwPolygonMode::Line),
              l.plain.record(l.plain.layer.state.setPolygonMode, hw::HwFace::Back, hw::HwPolygonMode::Fill));
  }
}

TEST(OverrideShims, SurfaceLayoutsTakeTheBlocksSizes) {
  // Textures read the third run of the block's words; colour targets the first, which is left empty here.
  Layers l(BlockOf({{49, 1}, {50, 1}, {123, 1}, {124, 512}, {125, 1}, {126, 64}}));
  hw::SurfaceLevels levels;
  const auto size = [&](Recorder& r, hw::SurfaceLayoutRequest request) {
    return r.layer.surface.computeSurfaceLayout(*r.context, request, levels).size;
  };
  // Words 124 and 126 replace the width and the height before the layout is computed, so a texture
  // of 16 x 16 gets the size of one of 512 x 64.
  EXPECT_EQ(size(l.forced, {.width = 16, .height = 16}), size(l.plain, {.width = 512, .height = 64}));
  EXPECT_EQ(size(l.forced, {.usage = SurfaceUsage::ColorTarget, .width = 16, .height = 16}),
            size(l.plain, {.usage = SurfaceUsage::ColorTarget, .width = 16, .height = 16}));
}

/// A colour target's first level takes the block's ten words and then its two flag words; a texture's keeps its own.
TEST(OverrideShims, SurfaceLayoutsTakeTheBlocksWordsAfterTheCall) {
  OverrideBlock block = BlockOf({{49, 1}, {50, 1}, {69, 1}, {70, 7}, {73, 1}, {74, 1}});
  // The values 100 to 109 all differ, so each field below shows which word it was filled from: 106
  // in `unpaddedWidth` means word 6 of the list.
  for (uint32_t i = 0; i < 10; ++i) block.words[75 + i] = 100 + i;
  Layers l(block);
  for (const SurfaceUsage usage : {SurfaceUsage::ColorTarget, SurfaceUsage::Texture}) {
    hw::SurfaceLevels forced{}, plain{};
    const hw::SurfaceLayoutRequest request{.usage = usage, .width = 16, .height = 16};
    l.forced.layer.surface.computeSurfaceLayout(*l.forced.context, request, forced);
    l.plain.layer.surface.computeSurfaceLayout(*l.plain.context, request, plain);
    // The words set above belong to colour targets, so the same block must leave a texture's pitch
    // as computed.
    if (usage == SurfaceUsage::Texture) {
      EXPECT_EQ(forced[0].pitch, plain[0].pitch);
      continue;
    }
    EXPECT_EQ(forced[0].pitch, 100u);
    EXPECT_EQ(forced[0].height, 101u);
    // The 64-bit offset is made of two words, the low half first: 102 from word 2 and 103 from
    // word 3.
    EXPECT_EQ(forced[0].offset, uint64_t{103} << 32 | 102);
    EXPECT_EQ(forced[0].unpaddedWidth, 106u);
    EXPECT_EQ(forced[0].swizzle[0], 108u);
    EXPECT_EQ(forced[0].swizzle[3], 7u);  // Word 11.
    // Only the first level is overwritten; the next one stays as the layout computed it.
    EXPECT_EQ(forced[1].pitch, plain[1].pitch);
  }
}

// Two forced layers of one family are alive at once with different blocks. If the shims shared a
// single block, the one made last would decide for both, and `always` would write Never.
TEST(OverrideShims, EachDeviceKeepsItsOwnBlock) {
  Recorder plain(19);
  Recorder always(19, 2, 8192, {}, BlockOf({{195, 1}, {196, 1}, {197, 1}, {198, 7}}));
  Recorder never(19, 2, 8192, {}, BlockOf({{195, 1}, {196, 1}, {197, 1}, {198, 0}}));
  EXPECT_EQ(always.record(always.layer.state.setDepthFunc, hw::HwCompare::Less),
            plain.record(plain.layer.state.setDepthFunc, hw::HwCompare::Always));
  EXPECT_EQ(never.record(never.layer.state.setDepthFunc, hw::HwCompare::Less),
            plain.record(plain.layer.state.setDepthFunc, hw::HwCompare::Never));
}

TEST(OverrideShims, ListsComeFromTheBlock) {
  const HwRect rect{3, 4, 50, 60};
  const hw::HwViewport viewport{1, 2, 30, 40, 0.25f, 0.75f};
  // Words 377 and 378 switch on the scissor shim, 819 and 820 the viewport shim. The entries
  // counted from here start at word 381 and word 823, which puts the rectangle at 381 + 10 = 391
  // and the viewport's numbers at 823 + 6 = 829.
  OverrideBlock block =
      BlockOf({{377, 1}, {378, 1}, {379, 1}, {380, 1}, {819, 1}, {820, 1}, {821, 1}, {822, 1}, {1031, 1}, {1032, 1}});
  // The list entries lie where the settings put them: a scissor's rectangle at word 10 of its 20, a viewport's six
  // numbers at word 6 of its 13.
  for (const auto& [word, value] : {std::pair{391, rect.x}, {392, rect.y}, {393, rect.width}, {394, rect.height}})
    block.words[word] = static_cast<uint32_t>(value);
  const float numbers[] = {viewport.x, viewport.y, viewport.width, viewport.height, viewport.zNear, viewport.zFar};
  for (uint32_t i = 0; i < 6; ++i) block.words[829 + i] = Bits(numbers[i]);
  Layers l(block);

  // The view ends at 40 in both directions, so the block's 50 x 60 rectangle at (3, 4) is cut to
  // 40 - 3 = 37 by 40 - 4 = 36.
  const HwRect view{0, 0, 40, 40};
  // Two records are passed but a single one is expected, since the length of the list comes from
  // the block as well.
  const hw::ScissorRecord given[] = {{.viewRect = view, .displayBox = {0, 0, 8, 8}}, {}};
  // Where the view lies comes from the driver's record; the rectangle is the block's in both boxes, cut to the view.
  const HwRect inView{3, 4, 37, 36};
  const hw::ScissorRecord forcedScissor[] = {{.viewRect = view, .surfaceBox = inView, .displayBox = inView}};
  EXPECT_EQ(l.forced.record(l.forced.layer.state.setScissorRects, std::span<const hw::ScissorRecord>(given)),
            l.plain.record(l.plain.layer.state.setScissorRects, std::span<const hw::ScissorRecord>(forcedScissor)));

  const hw::ViewportRecord givenViewport[] = {{.viewport = {0, 0, 8, 8, 0, 1}}};
  const hw::ViewportRecord forcedViewport[] = {{.viewport = viewport}};
  const hw::GuardBandParameters band{.enable = false, .limitX = 4, .limitY = 4};
  // Of the guard band only the enable changes; both limits of 4 must come through from the
  // caller's record.
  hw::GuardBandParameters forcedBand = band;
  forcedBand.enable = true;
  EXPECT_EQ(
      l.forced.record(l.forced.layer.state.setViewports, std::span<const hw::ViewportRecord>(givenViewport), band),
      l.plain.record(l.plain.layer.state.setViewports, std::span<const hw::ViewportRecord>(forcedViewport),
                     forcedBand));
}

TEST(OverrideShims, InstallOnlyWhereBothWordsOfThePairAreSet) {
  Layers none(OverrideBlock{});
  // An entry equal to the saved one means that no shim stands in between, so calls go straight to
  // the layer's own function.
  EXPECT_TRUE(none.forced.layer.state.setDepthFunc == none.forced.layer.device->savedEntries.state.setDepthFunc);
  EXPECT_TRUE(none.forced.layer.state.setCullMode == none.forced.layer.device->savedEntries.state.setCullMode);

  // Word 142, the second of the pair, is left out. The value in 143 and 144 must then have no
  // effect, and the call writes Greater as it was given.
  Layers halfPair(BlockOf({{141, 1}, {143, 1}, {144, 0}}));
  EXPECT_TRUE(halfPair.forced.layer.state.setAlphaFunc ==
              halfPair.forced.layer.device->savedEntries.state.setAlphaFunc);
  EXPECT_EQ(halfPair.forced.record(halfPair.forced.layer.state.setAlphaFunc, hw::HwCompare::Greater, 0.5f),
            halfPair.plain.record(halfPair.plain.layer.state.setAlphaFunc, hw::HwCompare::Greater, 0.5f));

  // One pair serves the sample-mask byte and the multisample enable.
  Layers multisample(BlockOf({{267, 1}, {268, 1}}));
  // The entries are compared and nothing is recorded, because installing depends on the pair alone
  // and no value words are set here.
  const auto& saved = multisample.forced.layer.device->savedEntries.state;
  EXPECT_FALSE(multisample.forced.layer.state.setSampleMaskByte == saved.setSampleMaskByte);
  EXPECT_FALSE(multisample.forced.layer.state.setSampleLocationsEnable == saved.setSampleLocationsEnable);
}

TEST(OverrideShims, SkipTheCallOrFixItsResult) {
  for (const auto& [value, skipped] : {std::pair{0u, true}, {1u, false}}) {
    VornRecorder plain(10);
    // With 0 in word 376 the forced layer drops the call and writes nothing; with 1 it writes what
    // the plain layer does.
    Recorder forced(10, 2, 8192, VornAdapter(), BlockOf({{373, 1}, {374, 1}, {375, 1}, {376, value}}));
    const Words expected = plain.record(plain.layer.state.emitPixelUnitRestart);
    // If the plain call wrote nothing, a skipped call and one passed on would look the same.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(forced.record(forced.layer.state.emitPixelUnitRestart), skipped ? Words{} : expected) << value;
  }

  const uint32_t loops[] = {7, 8, 9};
  const uint32_t zero[] = {0};
  {
    // The three loop values 7, 8 and 9 are replaced by a single 0, while the first argument, 2, is
    // kept.
    Layers l(BlockOf({{25, 1}, {26, 1}, {29, 1}, {30, 1}}));
    EXPECT_EQ(l.forced.record(l.forced.layer.pixel.constants.setLoop, 2u, std::span<const uint32_t>(loops)),
              l.plain.record(l.plain.layer.pixel.constants.setLoop, 2u, std::span<const uint32_t>(zero)));
  }
  {
    // The vertex stage has its own words. A 0 in word 1090 suppresses the call altogether, even
    // though 1091 and 1092 are set too.
    Layers l(BlockOf({{1087, 1}, {1088, 1}, {1089, 1}, {1090, 0}, {1091, 1}, {1092, 1}}));
    EXPECT_EQ(l.forced.record(l.forced.layer.vertex.constants.setLoop, 2u, std::span<const uint32_t>(loops)), Words{});
  }

  {
    // Colour tiles are switched off; depth tiles, whose pair is given as 0, stay.
    Recorder tiles(0, 2, 8192, VornAdapter(), BlockOf({{37, 1}, {38, 1}, {39, 1}, {40, 0}, {43, 1}, {44, 1}}));
    const hw::SurfaceDescription target{.width = 100, .height = 60};
    hw::SurfaceDescription described;
    const auto layout = [&](hw::CompanionKind kind) {
      return tiles.layer.surface.computeAuxSurfaceLayout(*tiles.context, {.kind = kind, .target = &target}, described);
    };
    // A size other than 0 shows that this layer does lay out tiles for the target, so the 0 for
    // colour tiles comes from the block.
    EXPECT_NE(layout(hw::CompanionKind::DepthTile).size, 0u);
    EXPECT_EQ(layout(hw::CompanionKind::ColorTile).size, 0u);
  }

  Recorder forced(19, 2, 8192, {}, BlockOf({{137, 1}, {138, 1}, {139, 1}, {140, 42}}));
  const hw::LayerOcclusionQuery query;  // no memory: the entry itself must not be reached
  EXPECT_EQ(forced.layer.query.getOcclusionResult(*forced.context, query, 0), 42u);
}

TEST(CapsOverrides, LimitTheWordsAsTheEarlierBlockLeftThem) {
  Recorder r(19);
  // The starting words are the chip's own, so the two asserts below make sure that a limit of 256
  // and the clearing of bit 0x4 can be seen at all.
  const uint32_t largest = r.caps.word(198);
  const uint32_t formatWord = r.caps.word(64 + 3);
  ASSERT_GT(largest, 256u);
  ASSERT_NE(formatWord & 0x4, 0u);

  // A known start for the "and" rule: with the block's 9 in word 1112, 5 & 9 = 1.
  r.caps.setWord(23, 5);
  OverrideBlock block = BlockOf({{1099, 1},
                                 {1100, 1},
                                 {1111, 1},
                                 {1112, 9},
                                 {1304, 1},
                                 {1305, 1},
                                 {1308, 1},
                                 {1309, 256},
                                 {1149, 1},
                                 {1150, 1},
                                 {1177, 1},
                                 {1178, 1}});
  // The list has one mask for each of 87 formats, whose capability words start at 64. All ones
  // keep a word whole, so only format 3 loses a bit, 0x4.
  for (uint32_t i = 0; i < 87; ++i) block.words[1179 + i] = 0xFFFFFFFF;
  block.words[1179 + 3] = ~0x4u;
  hw::UpdateHwLayerOverrides(r.layer, r.caps, block);
  EXPECT_EQ(r.caps.word(23), 1u) << "and";
  EXPECT_EQ(r.caps.word(198), 256u) << "min";
  EXPECT_EQ(r.caps.word(64 + 3), formatWord & ~0x4u) << "bit mask";

  // A format that the list leaves unnamed comes with a mask of 0xFFFF and keeps every bit, the high ones too.
  uint32_t highFormat = 0;
  while (highFormat < 87 && (highFormat == 3 || r.caps.word(64 + highFormat) <= 0xFFFF)) ++highFormat;
  // The search needs a format with bits above the low 16. Without one, a mask of 0xFFFF applied as
  // it stands would go unnoticed.
  ASSERT_LT(highFormat, 87u);
  const uint32_t highWord = r.caps.word(64 + highFormat);
  for (uint32_t i = 0; i < 87; ++i) block.words[1179 + i] = 0xFFFF;
  block.words[1179 + 3] = ~0x8u;
  hw::UpdateHwLayerOverrides(r.layer, r.caps, block);
  EXPECT_EQ(r.caps.word(64 + highFormat), highWord) << "unnamed format " << highFormat;
  // The new mask clears only 0x8, yet 0x4 is gone as well, because the mask is applied to the word
  // that the first update left: 0x4 | 0x8 = 0xC.
  EXPECT_EQ(r.caps.word(64 + 3), formatWord & ~0xCu) << "named format";

  // The words are not put back: a block without the limits leaves them, one with a larger limit changes nothing.
  hw::UpdateHwLayerOverrides(r.layer, r.caps, BlockOf({{1304, 1}, {1305, 1}, {1308, 1}, {1309, largest}}));
  // The smaller of the present 256 and `largest` is taken, so the word does not climb back to its
  // first value.
  EXPECT_EQ(r.caps.word(198), 256u);
  hw::UpdateHwLayerOverrides(r.layer, r.caps, BlockOf({{1304, 1}, {1305, 0}, {1308, 1}, {1309, 16}}));
  EXPECT_EQ(r.caps.word(198), 256u) << "a section whose pair is off";
}

}  // namespace
}  // namespace vek
