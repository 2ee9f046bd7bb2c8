/*
 * Checks the block texture codec against hand-worked blocks and against its own round trips, and
 * the integer DCT against the cosine formula. Hand-written blocks pin the decoder, and the round
 * trip then runs the compressor's output through that same decoder. Single-block encoding and the
 * quality check are tested apart, and no test leaves state for another.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "gl/texture/block/block_encoders.h"
#include "gl/texture/block/dct.h"

namespace vek {

using gl::BlockFormat;

namespace {

using gl::block::Texel;
using Bytes = std::vector<uint8_t>;

// Index byte 0xE4 holds codes 0, 1, 2, 3 from its low bits up. In Opaque, 0xF800 ahead of 0x001F
// gives two blends; with the ends swapped, code 2 is the average and code 3 black. ExplicitAlpha
// keeps four colours even for equal ends, so its code 3 is blue.
TEST(BlockCodec, HandBuiltBlocksDecode) {
  const struct {
    BlockFormat format;
    Bytes block;
    std::array<Texel, 4> firstRow;
  } kCases[] = {
      {BlockFormat::Opaque,
       {0, 0xF8, 0x1F, 0, 0xE4, 0, 0, 0},
       {{{255, 0, 0, 255}, {0, 0, 255, 255}, {170, 0, 85, 255}, {85, 0, 170, 255}}}},
      {BlockFormat::Opaque,
       {0x1F, 0, 0, 0xF8, 0xE4, 0, 0, 0},
       {{{0, 0, 255, 255}, {255, 0, 0, 255}, {127, 0, 127, 255}, {0, 0, 0, 255}}}},
      {BlockFormat::OneBitAlpha, {0x1F, 0, 0, 0xF8, 0xFF, 0, 0, 0}, {}},
      {BlockFormat::ExplicitAlpha,
       {0x10, 0xF8, 0, 0, 0, 0, 0, 0, 0x1F, 0, 0x1F, 0, 0xFF, 0, 0, 0},
       {{{0, 0, 255, 0}, {0, 0, 255, 17}, {0, 0, 255, 136}, {0, 0, 255, 255}}}},
      {BlockFormat::TwoChannel,
       {255, 0, 0x88, 0x0E, 0, 0, 0, 0, 0, 255, 0x88, 0x0E, 0, 0, 0, 0},
       {{{0, 0, 0, 255}, {255, 255, 255, 0}, {51, 51, 51, 218}, {255, 255, 255, 36}}}},
  };
  for (const auto& c : kCases) {
    std::array<Texel, 4> row;
    gl::DecodeImageBlocks(c.format, c.block.data(), 0, 4, 1, reinterpret_cast<uint8_t*>(row.data()));
    EXPECT_EQ(row, c.firstRow) << "case " << &c - kCases;
  }
}

TEST(BlockCodec, OddSizesComeBackWithinTheErrorBound) {
  for (const auto& [width, height] : {std::pair{5, 7}, {1, 1}, {12, 2}}) {
    Bytes rgba;
    for (int t = 0; t < width * height; ++t) {
      const auto value = static_cast<uint8_t>(40 + 9 * (t % width) + 5 * (t / width));
      rgba.insert(rgba.end(), {value, value, value, static_cast<uint8_t>(255 - value / 2)});
    }
    for (uint8_t code = 0; code <= static_cast<uint8_t>(BlockFormat::Opaque); ++code) {
      const BlockFormat format{code};
      // A partial block takes a whole one: 5 by 7 texels need 2 by 2 blocks.
      const size_t pitch = (width + 3) / 4 * gl::BlockBytes(format);
      Bytes blocks(pitch * ((height + 3) / 4)), decoded(rgba.size());
      ASSERT_TRUE(CompressImageBlocks({rgba.data(), width, height, gl::SourceLayout::Rgba}, format, blocks.data(),
                                      gl::QualityCheck::Off));
      gl::DecodeImageBlocks(format, blocks.data(), pitch, width, height, decoded.data());
      for (size_t i = 0; i < rgba.size(); ++i) {
        // Eight-byte blocks are expected back opaque, since the source alpha stays at 183 or more.
        ASSERT_NEAR(decoded[i], i % 4 == 3 && BlockBytes(format) == 8 ? 255 : rgba[i], 16) << int{code} << " at " << i;
      }
    }
  }
}

TEST(BlockCodec, BothAxisEncodersFindTheEndsOfATwoColorBlock) {
  gl::block::Texels texels{};
  for (int t = 0; t < gl::block::kTexelCount; ++t) texels[t][gl::block::kBlue] = t % 4 < 2 ? 255 : 0;
  for (const auto encode : {gl::block::EncodeColorBlockSse, gl::block::EncodeColorBlockFpu}) {
    gl::block::CompressionStats stats;
    // Low bits first: the ends are 0x001F and 0, then each row is 0x50, code 0 for the two blue
    // texels and code 1 for the two black ones.
    EXPECT_EQ(std::bit_cast<uint64_t>(encode(stats, texels)), 0x505050500000001Fu);
    EXPECT_EQ(stats.gradientBlocks, 1);
    EXPECT_EQ(stats.poorFitBlocks, 0);
  }
}

TEST(BlockCodec, TheQualityCheckRefusesASmoothRampButNotAFlatImage) {
  for (const int slope : {0, 1}) {
    Bytes rgb, blocks(16 * 16);
    for (int t = 0; t < 16 * 16; ++t) rgb.insert(rgb.end(), 3, static_cast<uint8_t>(100 + slope * (t % 16)));
    // The ramp runs from 100 to 115 across the columns, and the check must answer false for it.
    EXPECT_EQ(CompressImageBlocks({rgb.data(), 16, 16, gl::SourceLayout::Rgb}, BlockFormat::InterpolatedAlpha,
                                  blocks.data(), gl::QualityCheck::Lenient),
              slope == 0);
  }
}

TEST(BlockCodec, TheIntegerTransformFollowsTheCosineFormula) {
  gl::DctTile samples;
  for (int t = 0; t < 64; ++t) samples[t / 8][t % 8] = t * t * 7 % 256;
  gl::DctTile tile = samples;
  gl::ForwardDct8x8(tile);
  // With this scaling the first coefficient is the plain sum of the samples, so a tile of ones
  // would give 64.
  const auto basis = [](int k, int x) {
    return k ? std::sqrt(2) * std::cos((2 * x + 1) * k * std::numbers::pi / 16) : 1;
  };
  for (int f = 0; f < 64; ++f) {
    double sum = 0;
    for (int t = 0; t < 64; ++t) sum += samples[t / 8][t % 8] * basis(f / 8, t / 8) * basis(f % 8, t % 8);
    EXPECT_NEAR(tile[f / 8][f % 8], sum, 3) << f;
  }
}

}  // namespace
}  // namespace vek
