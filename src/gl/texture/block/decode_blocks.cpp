/*
 * Expands compressed blocks into rows of four-byte texels without padding. Each block is decoded
 * whole into a local array, its colour half first and then its alpha half, and only the part
 * inside the image is copied out. The format decides how each half is read.
 */
#include <algorithm>
#include <cstring>

#include "base/bits.h"
#include "gl/texture/block/blocks.h"

namespace vek::gl {
namespace block {
namespace {

// The top bits of a field are repeated below it, so that the full range is reached: a 5-bit 31
// becomes 248 | 7 = 255, and 16 becomes 128 | 4 = 132.
Texel Expand(uint16_t color) {
  const auto widen = [color](unsigned first, unsigned width) {
    const uint32_t field = ExtractBits(color, first, width);
    return static_cast<uint8_t>(field << (8 - width) | field >> (2 * width - 8));
  };
  return {widen(11, 5), widen(5, 6), widen(0, 5), 255};
}

// The division truncates: 255 and 0 mix to 170 with weight 2 and to 127 with weight 1. Two alphas
// of 255 stay 255.
Texel Mix(const Texel& a, int weightOfA, const Texel& b) {
  Texel mixed;
  for (int c = 0; c < 4; ++c) mixed[c] = static_cast<uint8_t>((weightOfA * a[c] + b[c]) / (weightOfA + 1));
  return mixed;
}

/// Only the 8-byte formats have a three-colour mode.
void DecodeColorBlock(ColorBlock block, BlockFormat format, Texels& texels) {
  const Texel first = Expand(block.color0);
  const Texel second = Expand(block.color1);
  std::array palette = {first, second, Mix(first, 2, second), Mix(second, 2, first)};
  // The order of the two ends selects the mode, and equal ends count as three-colour. Swapping
  // them in an encoder therefore changes what indices 2 and 3 mean.
  if (BlockBytes(format) == 8 && block.color0 <= block.color1) {
    palette[2] = Mix(first, 1, second);
    palette[3] = {0, 0, 0, format == BlockFormat::Opaque ? uint8_t{255} : uint8_t{0}};
  }
  for (int t = 0; t < kTexelCount; ++t) texels[t] = palette[ExtractBits(block.indices, 2 * t, 2)];
}

void DecodeInterpolatedBlock(uint64_t bits, Channel channel, Texels& texels) {
  const auto palette = ChannelPalette(static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8));
  // The indices follow the two end bytes, three bits each: texel 15 uses bits 61 to 63.
  for (int t = 0; t < kTexelCount; ++t) texels[t][channel] = palette[bits >> (16 + 3 * t) & 7];
}

void DecodeExplicitAlphaBlock(uint64_t bits, Texels& texels) {
  // Multiplying by 17 spreads 0 to 15 evenly over 0 to 255, so 8 becomes 136.
  for (int t = 0; t < kTexelCount; ++t) texels[t][kAlpha] = static_cast<uint8_t>((bits >> (4 * t) & 15) * 17);
}

Texels DecodeBlock(BlockFormat format, const uint8_t* bytes) {
  const uint64_t firstHalf = LoadUnaligned<uint64_t>(bytes);
  // In an 8-byte format both halves are the same eight bytes.
  const uint64_t lastHalf = LoadUnaligned<uint64_t>(bytes + BlockBytes(format) - 8);
  Texels texels;
  if (format == BlockFormat::TwoChannel) {
    for (const Channel channel : {kRed, kGreen, kBlue}) DecodeInterpolatedBlock(lastHalf, channel, texels);
  } else {
    DecodeColorBlock(std::bit_cast<ColorBlock>(lastHalf), format, texels);
  }

  // Alpha has to come after colour, because the colour decoder overwrites whole texels.
  if (format == BlockFormat::ExplicitAlpha) {
    DecodeExplicitAlphaBlock(firstHalf, texels);
  } else if (BlockBytes(format) == 16) {
    DecodeInterpolatedBlock(firstHalf, kAlpha, texels);
  }
  return texels;
}

}  // namespace
}  // namespace block

void DecodeImageBlocks(BlockFormat format, const uint8_t* blocks, size_t blockRowPitch, int width, int height,
                       uint8_t* rgba) {
  for (int top = 0; top < height; top += kBlockSide, blocks += blockRowPitch) {
    for (int left = 0; left < width; left += kBlockSide) {
      const block::Texels texels = block::DecodeBlock(format, blocks + left / kBlockSide * BlockBytes(format));
      // Blocks on the right and bottom edges are cut off: in an image 6 wide, the second block
      // gives two texels to each row.
      for (int y = 0; y < std::min(kBlockSide, height - top); ++y) {
        std::memcpy(rgba + (static_cast<size_t>(top + y) * width + left) * sizeof(block::Texel),
                    &texels[y * kBlockSide], std::min(kBlockSide, width - left) * sizeof(block::Texel));
      }
    }
  }
}

}  // namespace vek::gl
