/*
 * Renders or writes textures with known contents, samples them onto a target with a full-target
 * quad, and compares each pixel with a colour worked out by hand or by formula. The checks cover
 * mip levels and slices, the choice of level, wrap modes with the border, and the decoding of
 * stored elements. A rig holds the bound targets and texture between calls, so each test sets both
 * before it draws. Some tests loop over chips themselves, while those on the parameterised fixture
 * run once for each chip in a shared list.
 */
#include "hw/chip/vorn/formats.h"
#include "rig_checks.h"

namespace vek::test {
namespace {

class RigTextures : public testing::TestWithParam<RigChip> {};

/// Covers the target with texture coordinates from `low` to `high`.
void DrawCoordinates(DrawRig& rig, float low, float high, float third = 0) {
  // Here x and y run from 0 to 1: the position is stretched to -1 to 1, the coordinates to `low`
  // to `high`. With -1.5 and 2.5, x = 1 gives position 1 and coordinate -1.5 + 4 = 2.5. `third` is
  // the same at all corners, so it stays constant over the quad.
  const auto corner = [&](float x, float y) {
    return RigVertex{{2 * x - 1, 2 * y - 1, 0, 1}, {low + x * (high - low), low + y * (high - low), third, 0}};
  };
  rig.draw(hw::HwPrimitive::Quads, {corner(0, 0), corner(1, 0), corner(1, 1), corner(0, 1)});
}

/// Two Yolt chips, and the Vorn chips of the three pixel-unit classes.
const RigChip kTextureChips[] = {{.family = 16},
                                 {.family = 19},
                                 {.family = 0, .revision = 0},
                                 {.family = 4, .revision = 0},
                                 {.family = 10, .revision = 0}};

TEST(Textures, EveryLevelAndSliceThatIsRenderedIsSampled) {
  const struct {
    hw::SurfaceShape shape;
    SurfaceFormat format;
    uint32_t width, height, depth, levels;
  } kCases[] = {{hw::SurfaceShape::Flat, SurfaceFormat::Bgra8, 200, 75, 1, 8},
                {hw::SurfaceShape::Flat, SurfaceFormat::Rgba16F, 5, 3, 1, 3},
                {hw::SurfaceShape::Cube, SurfaceFormat::Rgba8, 64, 64, 6, 7},
                {hw::SurfaceShape::Volume, SurfaceFormat::Rgba16, 64, 64, 6, 4},
                {hw::SurfaceShape::Volume, SurfaceFormat::Abgr8, 40, 40, 2, 2},
                {hw::SurfaceShape::Flat, SurfaceFormat::Rgba32F, 130, 64, 1, 3}};
  for (ChipFamily family : {16, 19}) {
    DrawRig rig({family});
    for (const auto& c : kCases) {
      const hw::SurfaceDescription texture = rig.makeSurface({.format = c.format,
                                                              .shape = c.shape,
                                                              .width = c.width,
                                                              .height = c.height,
                                                              .depth = c.depth,
                                                              .levelCount = c.levels});
      const bool volume = c.shape == hw::SurfaceShape::Volume;
      // Calls `visit` with a view of one image, its level, the third coordinate that selects it,
      // and a mark to tell it apart. Slices stay below 8 here, so level / 8 + slice / 64 never
      // repeats: level 1, slice 5 gives 13/64, short of level 2's 16/64.
      const auto forEachImage = [&](auto visit) {
        for (uint32_t level = 0; level < c.levels; ++level) {
          // Only a volume loses depth with each level: depth 6 gives 6, 3, 1 and 1 slices, the
          // last held up by the max. A cube keeps its six faces at every level, and is addressed
          // by face number rather than by a slice's centre such as (1 + 0.5) / 3.
          const uint32_t slices = volume ? std::max(1u, c.depth >> level) : c.depth;
          for (uint32_t slice = 0; slice < slices; ++slice)
            visit(DrawRig::viewOf(texture, level, slice), level, volume ? (slice + 0.5f) / slices : slice,
                  level / 8.0f + slice / 64.0f);
        }
      };
      rig.showValues();
      // All images are rendered before the first is sampled, so one that overlaps another in
      // memory spoils it and fails the comparison below.
      forEachImage([&](const hw::SurfaceDescription& image, uint32_t, float, float mark) {
        rig.bindTargets(image);
        DrawCoordinates(rig, 0, 1, mark);
      });
      forEachImage([&](const hw::SurfaceDescription& image, uint32_t level, float third, float mark) {
        rig.makeTargets(image.width, image.height);
        // The target is as large as the image and the base level is that image's, so texels and
        // pixels match one to one. A wrong level of detail would blend in the next level, whose
        // mark differs by 1/8.
        rig.bindTexture(texture, {.minFilter = hw::HwMinFilter::LinearMipLinear, .baseLevel = level});
        DrawCoordinates(rig, 0, 1, third);
        EXPECT_TRUE(Shows(rig,
                          [&](int x, int y) {
                            // The coordinates that the first pass wrote as colours at this pixel's
                            // centre, with the mark in blue.
                            return Color{(x + 0.5f) / image.width, (y + 0.5f) / image.height, mark, 0};
                          }))
            << "family " << family << ", format " << ToUnderlying(c.format) << ", level " << level << ", slice "
            << image.slice;
      });
    }
  }
}

TEST_P(RigTextures, LevelOfDetailFollowsScaleBiasAndLimits) {
  DrawRig rig(GetParam());
  const hw::SurfaceDescription texture = rig.makeSurface({.width = 32, .height = 32, .levelCount = 6});
  // Each level is filled with its own number over 5, so the red that a draw shows is the level
  // sampled, fractions included: an even mix of levels 2 and 3 shows 0.5.
  for (uint32_t level = 0; level < 6; ++level) {
    rig.bindTargets(DrawRig::viewOf(texture, level, 0));
    rig.fillTarget({level / 5.0f, 0, 0, 0});
  }
  using enum hw::HwMinFilter;
  // A Vorn chip limits the levels to whole ones.
  const struct {
    // A 32-texel texture over 8 pixels steps 4 texels a pixel, which is level 2 before the sampler
    // acts. A bias of 0.75 makes 2.75, which the nearest-level filter rounds to 3. With base level
    // 1 the step is 2 of its 16 texels, one level past the base, so 2 again.
    hw::SamplerParameterBlock sampler;
    float level;
    float vornLevel;
  } kCases[] = {{{.minFilter = NearestMipNearest}, 2, 2},
                {{.minFilter = LinearMipLinear, .lodBias = 0.5f}, 2.5f, 2.5f},
                {{.minFilter = LinearMipNearest, .lodBias = 0.75f}, 3, 3},
                {{.minFilter = NearestMipLinear, .baseLevel = 1}, 2, 2},
                {{.minFilter = NearestMipLinear, .maxLevel = 1}, 1, 1},
                {{.minFilter = NearestMipLinear, .minLod = 3.25f}, 3.25f, 3},
                {{.minFilter = Linear}, 0, 0}};
  // Sampling needs a target of its own, since the loop above leaves the texture's last level
  // bound.
  rig.makeTargets(8, 8);
  for (const auto& c : kCases) {
    rig.bindTexture(texture, c.sampler);
    DrawCoordinates(rig, 0, 1);
    EXPECT_TRUE(ShowsOnly(rig, {(IsVornFamily(rig.chipFamily) ? c.vornLevel : c.level) / 5, 0, 0, 0})) << &c - kCases;
  }
}

TEST(Textures, WrapModesAndBorderColor) {
  // What the sixteen pixels across coordinates -1.5 to 2.5 see of a row of four texels; b is the border.
  const struct {
    hw::HwWrap wrap;
    // One character per pixel: a digit is a texel's index, and h and H are the border mixed evenly
    // with the first or last texel.
    const char* texels;
  } kCases[] = {{hw::HwWrap::Repeat, "2301230123012301"},        {hw::HwWrap::MirroredRepeat, "2332100123321001"},
                {hw::HwWrap::ClampToEdge, "0000000123333333"},   {hw::HwWrap::MirrorClampToEdge, "3332100123333333"},
                {hw::HwWrap::Clamp, "hhhhhh0123HHHHHH"},         {hw::HwWrap::MirrorClamp, "HH32100123HHHHHH"},
                {hw::HwWrap::ClampToBorder, "bbbbbb0123bbbbbb"}, {hw::HwWrap::MirrorClampToBorder, "bb32100123bbbbbb"}};
  for (const RigChip& chip : kTextureChips) {
    DrawRig rig(chip);
    const hw::SurfaceDescription texture = rig.makeSurface({.format = SurfaceFormat::Alpha8, .width = 4, .height = 1});
    // These bytes are 0, 0.2, 0.4 and 0.6 once divided by 255, hence the digit times 0.2 below.
    rig.write(texture, std::as_bytes(std::span<const uint8_t>(std::array<uint8_t, 4>{0, 51, 102, 153})));
    rig.makeTargets(16, 2);
    for (const auto& c : kCases) {
      rig.bindTexture(
          texture, {.wrap = {c.wrap}, .minFilter = hw::HwMinFilter::Linear, .borderColor = {0.1f, 0.2f, 0.3f, 0.8f}});
      // Sixteen pixels over a span of 4 step by 0.25, exactly one texel, and their centres fall on
      // texel centres. Linear filtering therefore mixes texels only where clamping moves the
      // coordinate to an edge.
      DrawCoordinates(rig, -1.5f, 2.5f);
      EXPECT_TRUE(Shows(rig, [&](int x, int) {
        const char texel = c.texels[x];
        // The border's alpha is 0.8, so h is (0.8 + 0) / 2 = 0.4 and H is (0.8 + 0.6) / 2 = 0.7.
        // The format holds alpha alone, so the border's other channels must not show.
        return Color{0, 0, 0, texel == 'b' ? 0.8f : texel == 'h' ? 0.4f : texel == 'H' ? 0.7f : (texel - '0') * 0.2f};
      })) << c.texels;
    }
  }
}

TEST_P(RigTextures, ElementsOfEachFormatClassDecode) {
  using enum SurfaceFormat;
  const struct {
    SurfaceFormat format;
    // One texel or one compressed block, lowest bits first, with unused words zero. In B5G6R5, 21
    // sits in the six green bits and reads as 21 / 63 = 1/3.
    std::array<uint32_t, 4> element;
    Color color;
  } kCases[] = {
      {Luminance8Alpha8, {0x33CC}, {0.8f, 0.8f, 0.8f, 0.2f}},
      {Intensity16, {0x6666}, {0.4f, 0.4f, 0.4f, 0.4f}},
      {B5G6R5, {0xF800 | 21 << 5}, {1, 1 / 3.0f, 0, 1}},
      {Bgra4, {0x3F60}, {1, 0.4f, 0, 0.2f}},
      {Rgb10A2, {0x400003FF | 341 << 20}, {1, 0, 1 / 3.0f, 1 / 3.0f}},
      {SignedRgba8, {0x7F81407F}, {1, 64 / 127.0f, 0, 1}},
      {Luminance16F, {0x3400}, {0.25f, 0.25f, 0.25f, 1}},
      {R11FG11FB10F, {0x380 | 0x340 << 11 | 0x1E0 << 22}, {0.5f, 0.25f, 1, 1}},
      {Rgb9E5, {256 | 128 << 9 | 64 << 18 | 15u << 27}, {0.5f, 0.25f, 0.125f, 1}},
      {Dxt1, {0x001FF800, 0xAAAAAAAA}, {2 / 3.0f, 0, 1 / 3.0f, 1}},
      {Dxt1A, {0xF800001F, 0xFFFFFFFF}, {0, 0, 0, 0}},
      {Dxt3, {0x66666666, 0x66666666, 0xF800001F, 0xFFFFFFFF}, {2 / 3.0f, 0, 1 / 3.0f, 0.4f}},
      {Dxt5, {0x249200FF, 0x49249249, 0x07E0, 0}, {0, 1, 0, 6 / 7.0f}},
      {Vek2N, {0x33, 0, 0xCC, 0}, {0.8f, 0.8f, 0.8f, 0.2f}},
  };
  DrawRig rig(GetParam());
  rig.makeTargets(4, 4);
  for (const auto& c : kCases) {
    // A Vorn chip is tested only with the formats that its record marks as directly sampled; the
    // other chips take every case.
    if (IsVornFamily(rig.chipFamily) &&
        !vorn::FormatRecordFor(rig.chipFamily, c.format).has(format_caps::kSampledDirectly))
      continue;
    // The texture is exactly one block in size, so the single element fills it and the whole
    // target must show one colour.
    const uint32_t side = GetSurfaceFormatInfo(c.format).blockWidth;
    const hw::SurfaceDescription texture = rig.makeSurface({.format = c.format, .width = side, .height = side});
    rig.write(texture, std::as_bytes(std::span(c.element)));
    rig.bindTexture(texture, {.minFilter = hw::HwMinFilter::Linear});
    DrawCoordinates(rig, 0, 1);
    EXPECT_TRUE(ShowsOnly(rig, c.color)) << GetSurfaceFormatInfo(c.format).name;
  }
}

// Runs both parameterised tests once per chip; a new TEST_P on this fixture is picked up here as
// well.
INSTANTIATE_TEST_SUITE_P(Chips, RigTextures, testing::ValuesIn(kRigChips), RigChipName);

}  // namespace
}  // namespace vek::test
