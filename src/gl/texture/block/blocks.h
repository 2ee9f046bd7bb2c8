#pragma once

#include <array>
#include <cstdint>

#include "gl/texture/block/block_codec.h"

/// The 8-byte halves that the compressed formats are made of, and the texels that they stand for.
namespace vek::gl::block {

enum Channel { kRed, kGreen, kBlue, kAlpha };

constexpr int kTexelCount = kBlockSide * kBlockSide;

using Texel = std::array<uint8_t, 4>;
/// Row by row.
using Texels = std::array<Texel, kTexelCount>;

/// Four colours when `color0` > `color1`, else three and transparent black. Two index bits a texel.
struct ColorBlock {
  uint16_t color0;
  uint16_t color1;
  uint32_t indices;
};
static_assert(sizeof(ColorBlock) == 8);

constexpr uint16_t PackColor(int red, int green, int blue) {
  return static_cast<uint16_t>((red & 0xF8) << 8 | (green & 0xFC) << 3 | blue >> 3);
}

/// The values that the indices of an interpolated channel stand for.
constexpr std::array<uint8_t, 8> ChannelPalette(uint8_t first, uint8_t second) {
  std::array<uint8_t, 8> palette = {first, second, 0, 0, 0, 0, 0, 255};
  const int steps = first > second ? 7 : 5;
  for (int i = 1; i < steps; ++i) palette[i + 1] = static_cast<uint8_t>(((steps - i) * first + i * second) / steps);
  return palette;
}

inline Texel ReadTexel(const BlockSource& source, int x, int y) {
  const bool hasAlpha = source.layout == SourceLayout::Rgba || source.layout == SourceLayout::Bgra;
  const int red = source.layout >= SourceLayout::Bgra ? 2 : 0;
  const uint8_t* bytes = source.texels + (static_cast<size_t>(y) * source.width + x) * (hasAlpha ? 4 : 3);
  return {bytes[red], bytes[1], bytes[2 - red], hasAlpha ? bytes[3] : uint8_t{255}};
}

}  // namespace vek::gl::block
