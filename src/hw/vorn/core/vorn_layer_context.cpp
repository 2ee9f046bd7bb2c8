/*
 * Sets up a context from its device: a private copy of the register image, the pipe counts, the
 * decoded memory layout and the packed sample patterns. The helpers are pure functions of the
 * device or of constant tables, and the constructor stores their results. Later register changes
 * touch the context's copy and leave the device's image alone.
 */
#include "hw/vorn/core/vorn_layer_context.h"

#include <algorithm>
#include <bit>

#include "base/bits.h"
#include "hw/chip/vorn/target_layouts.h"

namespace vek::vorn {
namespace {

/// Twelve values each: x and y of six samples.
using PatternTable = std::array<uint8_t, 12>;
// Rows are for 2, 4 and 6 samples, in the order of `kPatternCounts`. A row with fewer than six
// repeats its last sample to fill the twelve values.
constexpr PatternTable kSetOne[] = {
    {7, 1, 4, 10, 4, 10, 4, 10, 4, 10, 4, 10},
    {3, 11, 0, 5, 9, 8, 11, 10, 11, 10, 11, 10},
    {3, 10, 6, 4, 7, 11, 9, 6, 10, 9, 11, 3},
};
constexpr PatternTable kSetTwo[] = {
    {1, 4, 10, 7, 10, 7, 10, 7, 10, 7, 10, 7},
    {4, 7, 1, 1, 6, 4, 7, 0, 7, 0, 7, 0},
    {0, 8, 1, 2, 2, 5, 4, 0, 5, 7, 8, 1},
};
constexpr uint32_t kPatternCounts[] = {2, 4, 6};

// Set 0 takes finished words, sets 1 and 2 are packed from the tables. Sample counts without a
// pattern, such as 3 and 5, keep zero words.
SamplePatterns BuildSamplePatterns() {
  SamplePatterns patterns;
  constexpr std::array<uint32_t, 2> kFixed[] = {
      {0x66666666, 0x06666666}, {0x33393993, 0x03393939}, {0x11A4417A, 0x01171717}, {0x11951153, 0x017B37B9}};
  constexpr uint32_t kFixedCounts[] = {1, 2, 4, 6};
  for (size_t i = 0; i < 4; ++i) {
    patterns.first[0][kFixedCounts[i]] = kFixed[i][0];
    patterns.second[0][kFixedCounts[i]] = kFixed[i][1];
  }
  for (uint32_t set = 1; set <= 2; ++set) {
    for (size_t i = 0; i < 3; ++i) {
      const PatternTable& table = (set == 1 ? kSetOne : kSetTwo)[i];
      const uint32_t count = kPatternCounts[i];
      const uint32_t distance = SampleBorderDistance(table, count);
      // Each coordinate takes four bits from bit 0 up, three samples to a word, with the border
      // distance above them. The first row of `kSetOne` has distance 1 and packs to 0x11A4A417 and
      // 0x01A4A4A4.
      uint32_t a = distance << 24 | distance << 28, b = distance << 24;
      for (uint32_t v = 0; v < 6; ++v) {
        a |= uint32_t{table[v]} << (4 * v);
        b |= uint32_t{table[6 + v]} << (4 * v);
      }
      patterns.first[set][count] = a;
      patterns.second[set][count] = b;
    }
  }
  return patterns;
}

MemoryLayout DecodeMemoryLayout(const Device& device) {
  const uint32_t a = device.readback(Readback::MemoryConfigA);
  const uint32_t b = device.readback(Readback::MemoryConfigB);
  const uint32_t bus = device.adapter.memoryBusBits;
  MemoryLayout layout{.bankBitA = ExtractBits(a, 12, 4) + 5,
                      .bankBitB = ExtractBits(a, 16, 4) + 5,
                      .channelBitA = ExtractBits(a, 0, 4) + 5,
                      .channelBitB = ExtractBits(a, 4, 4) + 5,
                      .channels = bus == 64    ? 1u
                                  : bus == 128 ? 2u
                                  : bus == 256 ? 4u
                                               : 0u};
  const ChipFamily family = device.family;
  if (family >= 10 && family <= 12) {
    // These families place the fields elsewhere, so the channel positions decoded above are
    // dropped. A position left at 0 means that the bit is not used: n = 2 gives four channels with
    // A and B set and C at 0.
    layout.channelBitA = layout.channelBitB = layout.channelBitC = 0;
    const uint32_t r = ExtractBits(a, 8, 5) + 7;
    constexpr uint32_t kChannels[] = {1, 2, 4, 8};
    const uint32_t n = ExtractBits(a, 24, 2);
    layout.channels = kChannels[n];
    if (n >= 1) layout.channelBitA = r;
    if (n >= 2) layout.channelBitB = ExtractBits(a, 13, 5) + 7;
    if (n == 3) layout.channelBitC = ExtractBits(a, 18, 5) + 7;
    layout.bankBitA = ExtractBits(b, 0, 5) + 7;
    layout.bankBitB = ExtractBits(b, 5, 5) + 7;
    layout.bankGroups = 1;
    // `bankBitC` has two uses here: the third bank bit with eight banks, or the bank group bit
    // with four banks in two groups.
    if (b & 1u << 15) {
      layout.banks = 8;
      layout.bankBitC = ExtractBits(b, 10, 5) + 7;
    } else {
      layout.banks = 4;
      if (b & 1u << 21) {
        layout.bankBitC = ExtractBits(b, 16, 5) + 7;
        layout.bankGroups = 2;
      }
    }
  } else if (family == 9) {
    // For n of 2 or 3, the channel count from the bus width and the positions read from `a` stay
    // in place.
    const uint32_t n = ExtractBits(a, 0, 2);
    if (n == 0) {
      layout.channels = 1;
      layout.channelBitA = ExtractBits(b, 0, 4) + 5;
    } else if (n == 1) {
      layout.channels = 2;
      layout.channelBitA = ExtractBits(b, 0, 4) + 5;
      layout.channelBitB = ExtractBits(b, 4, 4) + 5;
    }
    layout.bankGroups = 1;
    layout.bankBitA = ExtractBits(b, 8, 4) + 5;
    layout.bankBitB = ExtractBits(b, 12, 4) + 5;
    layout.banks = 4;
    if (a & 1u << 4) {
      layout.bankBitC = ExtractBits(b, 16, 4) + 5;
      layout.banks = 8;
    }
  }
  return layout;
}

}  // namespace

uint32_t SampleBorderDistance(std::span<const uint8_t> positions, uint32_t count) {
  uint32_t nearest = 12;
  // The second condition stops at the last whole pair when the span is shorter than `count`. With
  // no samples the result stays 12. Coordinates must not exceed 12, since `12 - x` is unsigned and
  // would wrap.
  for (uint32_t i = 0; i < count && 2 * i + 1 < positions.size(); ++i) {
    const uint32_t x = positions[2 * i], y = positions[2 * i + 1];
    nearest = std::min({nearest, x, y, 12 - x, 12 - y});
  }
  return nearest;
}

// `device` and `traits` are declared before `owner_`, so they are bound before `owner` is moved
// from. The image copy includes the sink dword, which `image()` needs for registers that the image
// does not hold.
LayerContext::LayerContext(std::shared_ptr<const Device> owner)
    : device(*owner),
      traits(owner->traits),
      owner_(std::move(owner)),
      image_(device.image.dwords().begin(), device.image.dwords().end()) {
  pipeClass = device.pipeClass;
  const uint32_t pipeMask = device.readback(Readback::PipeMask);
  // A mask of 0b1011 counts three pipes; a mask of zero falls back to the pipe class, which must
  // therefore be set first.
  pipeCount = pipeMask != 0 ? static_cast<uint32_t>(std::popcount(pipeMask)) : pipeClass;
  pipeUnits = !traits.pipeUnitsFollowClass || pipeClass == 4 ? 2 : 1;
  memoryBase = device.readback(Readback::MemoryBase);
  memoryTop = device.readback(Readback::MemoryTop);
  memory = DecodeMemoryLayout(device);
  wideTiles = (device.readback(Readback::TileConfig) >> 31) != 0;
  targetShift = TargetAddressShiftOf(device.family);
  samplePatterns = BuildSamplePatterns();
  // The image already holds this register with the value 0, so the bit lands in a real packet and
  // not in the sink.
  if (traits.bypassInImage) image(reg::kVertexBypass) |= 1u << 8;
}

}  // namespace vek::vorn
