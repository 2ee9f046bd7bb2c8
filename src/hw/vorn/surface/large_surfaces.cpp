/*
 * Tries to spread a target of 4-byte elements over the memory banks and channels, and returns an
 * empty result wherever the ordinary layout has to serve. LayOutLargeSurface first filters by
 * usage, sample count, width and chip, then uses one of three builders: address equations on wide
 * adapters, interleaving for two channels with pipe class 2, channel bits for the rest. The
 * builders share one result type, so the final step fills the descriptor and level 0 alike for
 * each. The request and the levels stay untouched until a builder succeeds.
 */
#include "hw/vorn/surface/large_surfaces.h"

#include <algorithm>

#include "base/bits.h"
#include "hw/chip/vorn/large_layouts.h"
#include "hw/vorn/vorn_groups.h"

namespace vek::vorn {
namespace {

/// Of each sample count's tiles: the tile group, the coordinate bits that go to banks and channels, the granule,
/// the bytes of a tile and the class that picks an equation row.
struct TileParameters {
  // The initialisers below rely on this order. A tile takes 4 bytes for each sample, except that
  // six samples take 32 and not 24.
  uint32_t group, xBits, yBits, granule, tileBytes, sampleClass;
};

std::optional<TileParameters> TileParametersOf(const LayerContext& context, uint32_t samples, uint32_t width) {
  switch (samples) {
    case 1: return TileParameters{4, 6, 6, 4, 4, 0};
    case 2: return TileParameters{4, 6, 5, 4, 8, 1};
    case 4: return TileParameters{4, 5, 5, 4, 16, 2};
    case 6:
      if (!context.traits.wide) return std::nullopt;
      // With 256 MiB of video memory or less, six samples need a width of at least 2721.
      if (context.device.adapter.videoMemoryBytes <= 0x10000000 && width < 2721) return std::nullopt;
      // The zeros are never read: six samples need a wide adapter, which goes to Equations, and
      // that uses only the tile bytes and the class.
      return TileParameters{0, 0, 0, 0, 32, 3};
    default: return std::nullopt;
  }
}

/// Which surfaces of a family take part.
bool TakesPart(const LayerContext& context, uint32_t usage, uint32_t samples, uint32_t width) {
  const ChipFamily family = context.device.family;
  if (!context.traits.wide &&
      !(context.memory.channels == 4 || (context.memory.channels == 2 && context.pipeClass == 2)))
    return false;
  if (usage == 0) {
    if (samples == 1) return false;
    return family != 11 || (samples == 6 && width > 2720);
  }
  if (usage != 4) return false;
  // Family 11 has width thresholds where the others have none: four samples are refused at 2048
  // and taken at 2049, and one or two samples are refused at any width.
  return family != 11 || (samples == 4 && width >= 2049) || (samples == 6 && width >= 2721);
}

struct LargeTiles {
  LargeLayout layout;
  uint64_t bytes = 0;  ///< What the surface takes, which the tiles' own size may fall short of.
};

// Lays the surface out both ways round, the second time with width and height exchanged, and keeps
// the smaller. A tie goes to the unexchanged one; if only one exists, it is taken.
std::optional<LargeTiles> Interleave(const LayerContext& context, uint32_t width, uint32_t height, uint32_t samples) {
  const MemoryLayout& m = context.memory;
  const auto across = ComputeInterleaveLayout(m.bankBitA, m.bankBitB, m.channelBitA, static_cast<int32_t>(width),
                                              static_cast<int32_t>(height), false, samples);
  const auto down = ComputeInterleaveLayout(m.bankBitA, m.bankBitB, m.channelBitA, static_cast<int32_t>(height),
                                            static_cast<int32_t>(width), true, samples);
  const std::optional<LargeLayout>& chosen = down && (!across || down->size < across->size) ? down : across;
  if (!chosen) return std::nullopt;
  return LargeTiles{*chosen, chosen->size};
}

std::optional<LargeTiles> Channels(const LayerContext& context, const TileParameters& p, uint32_t width,
                                   uint32_t height, uint32_t samples) {
  const MemoryLayout& m = context.memory;
  const ChannelBits bits{m.bankBitA, m.bankBitB, m.channelBitA, m.channelBitB, p.xBits, p.group, p.yBits, p.granule};
  const auto layout = ComputeChannelLayout(bits, p.tileBytes, width, height);
  if (!layout || samples == 1) return std::nullopt;
  // The product is formed in 64 bits. This is the one builder whose byte count is worked out apart
  // from the layout's own size.
  return LargeTiles{layout->layout, 4ull * layout->rowDwords * layout->rows};
}

std::optional<LargeTiles> Equations(const LayerContext& context, const TileParameters& p, uint32_t width,
                                    uint32_t height) {
  const MemoryLayout& m = context.memory;
  uint32_t a;
  EquationBits bits;
  if (m.banks == 4) {
    a = m.bankGroups == 2 ? 1 : 0;
    bits.bankCount = m.bankGroups == 2 ? 3 : 2;
  } else if (m.banks == 8) {
    a = 1;
    bits.bankCount = 3;
  } else {
    return std::nullopt;
  }
  // Two and four channels share their equation rows and differ only in the number of channel bits.
  uint32_t b;
  switch (m.channels) {
    case 2: b = 0, bits.channelCount = 1; break;
    case 4: b = 0, bits.channelCount = 2; break;
    case 8: b = 1, bits.channelCount = 3; break;
    default: return std::nullopt;
  }
  // The channel bits lie just above a memory group of 256 bytes, the bank bits above them.
  for (uint32_t i = 0; i < bits.channelCount; ++i) bits.channels[i] = 8 + i;
  // With four channels and three bank bits, the channels get bits 8 and 9 and the banks bits 10 to
  // 12.
  for (uint32_t i = 0; i < bits.bankCount; ++i) bits.banks[i] = 8 + bits.channelCount + i;
  const uint32_t c = 0;  // the tile size code is always 1
  // Works out to class + 8 * b + 16 * a: eight banks, eight channels and four samples give 2 + 8 +
  // 16 = row 26.
  const uint32_t row = p.sampleClass + 4 * (c + 2 * (b + 2 * a));
  const auto layout = ParseAddressEquations(EquationRowAt(row), bits, p.tileBytes, width, height);
  if (!layout) return std::nullopt;
  return LargeTiles{layout->layout, layout->layout.size};
}

}  // namespace

hw::SurfaceLayoutResult LayOutLargeSurface(LayerContext& context, const hw::SurfaceLayoutRequest& request,
                                           hw::SurfaceLevels& levels) {
  const uint32_t usage = static_cast<uint32_t>(request.usage);
  const uint32_t b = context.device.format(request.format).bytesPerElement;
  const uint32_t width = request.width, height = request.height, samples = request.samples;
  if (b != 4 || !TakesPart(context, usage, samples, width)) return {};
  const auto parameters = TileParametersOf(context, samples, width);
  if (!parameters) return {};

  std::optional<LargeTiles> tiles;
  if (context.traits.wide)
    tiles = Equations(context, *parameters, width, height);
  else if (context.memory.channels == 2 && context.pipeClass == 2)
    tiles = Interleave(context, width, height, samples);
  else
    tiles = Channels(context, *parameters, width, height, samples);
  if (!tiles) return {};

  // Only a layout that is made carries the address shift of the target registers.
  tiles->layout.descriptor[10] = context.targetShift;
  // The format block is written without a null check, so the caller must pass one;
  // ComputeSurfaceLayout tests for it before it calls.
  std::copy(tiles->layout.descriptor.begin(), tiles->layout.descriptor.end(), request.formatBlock->words.begin());
  const Tiling tiling{true, MicroMode::Tiled};
  const PitchAlignment pitch = PitchAlignmentOf(tiling);
  // The larger of the two counts, so that the allocation covers both the surface and its tiles.
  const uint64_t size = std::max(tiles->bytes, tiles->layout.size);
  levels[0] = {.pitch = AlignUp(width * b, pitch.bytes) / b,
               .height = AlignUp(height, pitch.rows),
               .offset = 0,
               .sliceBytes = hw::Low32(size),
               .tiling = hw::TileModeWord::FromPacked(tiling.word()),
               .unpaddedWidth = width,
               .unpaddedHeight = height};
  return {.size = size, .alignment = std::max(tiles->layout.alignment, 2048u)};
}

}  // namespace vek::vorn
