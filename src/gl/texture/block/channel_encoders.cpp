/*
 * Packs one channel of 16 texels into 64 bits, either as plain 4-bit values or as indices into a
 * palette between two end values.
 */
#include <algorithm>
#include <cstdlib>

#include "gl/texture/block/block_encoders.h"

namespace vek::gl::block {

uint64_t EncodeExplicitAlphaBlock(const Texels& texels) {
  uint64_t bits = 0;
  for (int t = 0; t < kTexelCount; ++t) bits |= uint64_t{texels[t][kAlpha]} >> 4 << (4 * t);
  return bits;
}

uint64_t EncodeInterpolatedAlphaBlock(const Texels& texels, Channel channel) {
  uint8_t low = 255;
  uint8_t high = 0;
  for (const Texel& texel : texels) {
    low = std::min(low, texel[channel]);
    high = std::max(high, texel[channel]);
  }
  // A block that touches just one of the extremes takes the order with exact 0 and 255 entries.
  const bool sixValues = (low == 0) != (high == 255);
  const std::array<uint8_t, 8> palette = sixValues ? ChannelPalette(low, high) : ChannelPalette(high, low);

  uint64_t bits = palette[0] | palette[1] << 8;
  for (int t = 0; t < kTexelCount; ++t) {
    const auto nearest =
        std::ranges::min_element(palette, {}, [&](int value) { return std::abs(value - texels[t][channel]); });
    // Ties take the lower index; 16 indices of 3 bits fill bits 16 to 63.
    bits |= static_cast<uint64_t>(nearest - palette.begin()) << (16 + 3 * t);
  }
  return bits;
}

}  // namespace vek::gl::block
