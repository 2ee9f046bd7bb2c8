/*
 * Decodes a single texel of a compressed block straight from its bytes, keeping nothing between
 * calls. The format decides whether each 8-byte half is read as two packed end colours with
 * two-bit codes, as a one-channel ramp or as plain four-bit alpha. A format that no test names is
 * read as ramp alpha followed by colour.
 */
#include "gpu/pipeline/block_decoder.h"

#include "base/bits.h"

namespace vek::gpu {
namespace {

Float4 EndColor(uint32_t bits) {
  return Float4{static_cast<float>(bits >> 11) / 31, static_cast<float>(bits >> 5 & 63) / 63,
                static_cast<float>(bits & 31) / 31, 1};
}

Float4 ColorTexel(const std::byte* block, unsigned texel, bool mayPunchThrough) {
  const uint32_t first = LoadUnaligned<uint16_t>(block);
  const uint32_t second = LoadUnaligned<uint16_t>(block + 2);
  const uint32_t code = LoadUnaligned<uint32_t>(block + 4) >> 2 * texel & 3;
  if (code < 2) return EndColor(code == 0 ? first : second);
  // The order of the packed ends, compared as integers, selects the palette: codes 2 and 3 lie a
  // third and two thirds of the way to `second`, or else are the midpoint and transparent black.
  if (first > second || !mayPunchThrough)
    return Mix(EndColor(first), EndColor(second), static_cast<float>(code - 1) / 3);
  return code == 2 ? Mix(EndColor(first), EndColor(second), 0.5f) : Float4{};
}

/// One channel, as two end values and a three-bit code for each texel.
float RampTexel(const std::byte* block, unsigned texel) {
  const auto bits = LoadUnaligned<uint64_t>(block);
  const auto first = static_cast<float>(bits & 0xFF);
  const auto second = static_cast<float>(bits >> 8 & 0xFF);
  const auto code = static_cast<uint32_t>(bits >> (16 + 3 * texel) & 7);
  if (code < 2) return (code == 0 ? first : second) / 255;
  // These codes mean exactly 0 and 1, so they skip the division by 255.
  if (first <= second && code >= 6) return static_cast<float>(code - 6);
  // Ends 200 and 60 with code 2 give (200 - 140 / 7) / 255 = 180 / 255.
  return (first + (second - first) * static_cast<float>(code - 1) / (first > second ? 7 : 5)) / 255;
}

}  // namespace

Float4 DecodeBlockTexel(yolt::DataFormat format, const std::byte* block, unsigned texel) {
  using enum yolt::DataFormat;
  if (format == Dxt1) return ColorTexel(block, texel, true);
  if (format == OneChannelBlocks) return Float4{RampTexel(block, texel), 0, 0, 1};
  if (format == TwoChannelBlocks) return Float4{RampTexel(block, texel), RampTexel(block + 8, texel), 0, 1};
  Float4 color = ColorTexel(block + 8, texel, false);
  color[3] = format == Dxt3 ? static_cast<float>(LoadUnaligned<uint64_t>(block) >> 4 * texel & 15) / 15
                            : RampTexel(block, texel);
  return color;
}

}  // namespace vek::gpu
