/*
 * Computes where the elements of a surface lie in memory and how much room its levels take.
 * LayOutLevels walks a chain from its largest level down and records pitch, offset and tiling for
 * each. An ElementPlace carries such values to TiledElementAddress, which picks one of four forms:
 * descriptor, multisample, plain linear or swizzled. The swizzled form and AddressBlockOf read the
 * same micro-tile table, so their block sizes agree. Nothing here keeps state between calls.
 */
#include "hw/chip/vorn/tiling.h"

#include <algorithm>
#include <bit>

#include "base/bits.h"

namespace vek::vorn {
namespace {

// Indexed by wide tiles, micro mode and log2 of the element bytes; an entry is width mask, height
// mask, width shift, height shift. Width x height x element bytes is 32 in the first half and 64
// in the second: {7, 1, 3, 1} for 2 bytes is 8 x 2 x 2 = 32. Square differs from Tiled only for
// 2-byte elements, and the 16-byte entries of a half are equal, so the table agrees with the modes
// that EffectiveMode substitutes.
constexpr MicroTileShape kShapes[2][3][5] = {
    {
        {{31, 0, 5, 0}, {15, 0, 4, 0}, {7, 0, 3, 0}, {3, 0, 2, 0}, {1, 0, 1, 0}},
        {{7, 3, 3, 2}, {7, 1, 3, 1}, {3, 1, 2, 1}, {1, 1, 1, 1}, {1, 0, 1, 0}},
        {{7, 3, 3, 2}, {3, 3, 2, 2}, {3, 1, 2, 1}, {1, 1, 1, 1}, {1, 0, 1, 0}},
    },
    {
        {{63, 0, 6, 0}, {31, 0, 5, 0}, {15, 0, 4, 0}, {7, 0, 3, 0}, {3, 0, 2, 0}},
        {{15, 3, 4, 2}, {15, 1, 4, 1}, {7, 1, 3, 1}, {3, 1, 2, 1}, {3, 0, 2, 0}},
        {{15, 3, 4, 2}, {7, 3, 3, 2}, {7, 1, 3, 1}, {3, 1, 2, 1}, {3, 0, 2, 0}},
    },
};

// In the order of Tiling::index(). Bytes x rows is one micro tile (32) in the first three entries
// and one macro tile (2048) in the others.
constexpr PitchAlignment kPitchAlignments[] = {{32, 1}, {16, 2}, {8, 4}, {256, 8}, {128, 16}, {64, 32}};

// Exact only for powers of two, as it counts trailing zeros: 8 gives 3, but 0 gives 32.
uint32_t Log2(uint32_t value) { return static_cast<uint32_t>(std::countr_zero(value)); }

/// 2 when the condition holds: one bank or channel bit of the macro-tiled forms.
uint32_t Two(bool condition) { return condition ? 2 : 0; }

/// The square micro mode exists only for 2-byte elements, and 16-byte elements are never micro-tiled: the others take
/// the shapes that the micro-tile table gives them.
MicroMode EffectiveMode(MicroMode micro, uint32_t elementBytes) {
  // Must come before the Square test, which would turn 16-byte Square into Tiled.
  if (elementBytes == 16) return MicroMode::Linear;
  if (micro == MicroMode::Square && elementBytes != 2) return MicroMode::Tiled;
  return micro;
}

// Bank, channel and slot take two bits each and the offset five: eleven bits, the 2048 bytes of a
// macro tile.
struct MacroParts {
  uint32_t tile, bank, channel, slot, offset;
};

/// The macro tile (without the base's), the bank and channel bits, the micro tile inside them and the byte in it.
MacroParts MacroPartsOf(uint32_t x, uint32_t y, uint32_t b, uint32_t pitch, MicroMode micro) {
  // Bank and channel bits mix x and y by exclusive or, so going down a surface changes them as
  // going across does.
  const uint32_t t1 = x ^ y, t2 = (x >> 1) ^ y, t3 = (y >> 1) ^ x;
  // A macro tile is 256 x 8 elements for 1 byte, down to 16 x 8 for 16 bytes. The masks wrap x and
  // y at 4096 and the pitch at 16384. With b 4, x 70, y 9 and pitch 128, the tile is 1 * 2 + 1 =
  // 3, bank 3, channel 0, slot 2 and offset 24.
  if (micro == MicroMode::Linear) {
    switch (b) {
      case 1:
        return {((y >> 3) & 0x1FF) * ((pitch >> 8) & 63) + ((x >> 8) & 15),
                Two(((x >> 6) & 4) != (y & 4)) | ((((x >> 4) ^ y) >> 3) & 1),
                Two(((x >> 6) & 2) != (y & 2)) | ((((x >> 4) ^ y) >> 2) & 1), ((x >> 5) & 1) | ((y & 1) << 1), x & 31};
      case 2:
        return {((y >> 3) & 0x1FF) * ((pitch >> 7) & 127) + ((x >> 7) & 31),
                Two(((x >> 5) & 4) != (y & 4)) | ((((x >> 3) ^ y) >> 3) & 1),
                Two(((x >> 5) & 2) != (y & 2)) | ((((x >> 3) ^ y) >> 2) & 1), ((x >> 4) & 1) | ((y & 1) << 1),
                (x & 15) << 1};
      case 4:
        return {((y >> 3) & 0x1FF) * ((pitch >> 6) & 255) + ((x >> 6) & 63),
                Two(((x >> 4) & 4) != (y & 4)) | ((((x >> 2) ^ y) >> 3) & 1),
                Two(((x >> 4) & 2) != (y & 2)) | ((((x >> 2) ^ y) >> 2) & 1), ((x >> 3) & 1) | ((y & 1) << 1),
                (x & 7) << 2};
      case 8:
        return {((y >> 3) & 0x1FF) * ((pitch >> 5) & 0x1FF) + ((x >> 5) & 127),
                Two((((x >> 3) ^ y) & 4) != 0) | ((t2 >> 3) & 1), Two((((x >> 3) ^ y) & 2) != 0) | ((t2 >> 2) & 1),
                ((x >> 2) & 1) | ((y & 1) << 1), (x & 3) << 3};
      default:
        return {((y >> 3) & 0x1FF) * ((pitch >> 4) & 0x3FF) + ((x >> 4) & 255),
                Two((((x >> 2) ^ y) & 4) != 0) | ((t1 >> 3) & 1), Two(((x >> 2) & 2) != (y & 2)) | ((t1 >> 2) & 1),
                ((x >> 1) & 1) | ((y & 1) << 1), (x & 1) << 4};
    }
  }
  // Only 2-byte elements arrive here, because EffectiveMode has replaced Square for the others. A
  // macro tile is 32 x 32 of them.
  if (micro == MicroMode::Square)
    return {((y >> 5) & 127) * ((pitch >> 5) & 0x1FF) + ((x >> 5) & 127), Two((t2 & 16) != 0) | ((t3 >> 4) & 1),
            Two((t2 & 8) != 0) | ((t3 >> 3) & 1), (((x >> 1) & 2) | (y & 4)) >> 1, (((y & 3) << 2) | (x & 3)) << 1};
  switch (b) {
    case 1:
      return {((y >> 5) & 127) * ((pitch >> 6) & 255) + ((x >> 6) & 63),
              Two((((x >> 2) ^ y) & 16) != 0) | ((t1 >> 5) & 1), Two((((x >> 2) ^ y) & 8) != 0) | ((t1 >> 4) & 1),
              (((x >> 2) & 2) | (y & 4)) >> 1, ((y & 3) << 3) | (x & 7)};
    case 2:
      return {((y >> 4) & 255) * ((pitch >> 6) & 255) + ((x >> 6) & 63),
              Two((((x >> 3) ^ y) & 8) != 0) | ((t2 >> 4) & 1), Two((((x >> 3) ^ y) & 4) != 0) | ((t2 >> 3) & 1),
              ((x >> 3) & 1) | (y & 2), (((y & 1) << 3) | (x & 7)) << 1};
    case 4:
      return {((y >> 4) & 255) * ((pitch >> 5) & 0x1FF) + ((x >> 5) & 127),
              Two((((x >> 2) ^ y) & 8) != 0) | ((t1 >> 4) & 1), Two((((x >> 2) ^ y) & 4) != 0) | ((t1 >> 3) & 1),
              ((x >> 2) & 1) | (y & 2), (((y & 1) << 2) | (x & 3)) << 2};
    // This is the 8-byte case: EffectiveMode sends 16-byte elements to the linear forms.
    default:
      return {((y >> 4) & 255) * ((pitch >> 4) & 0x3FF) + ((x >> 4) & 255), Two((t2 & 8) != 0) | ((t3 >> 3) & 1),
              Two((t2 & 4) != 0) | ((t3 >> 2) & 1), ((x >> 1) & 1) | (y & 2), (((y & 1) << 1) | (x & 1)) << 3};
  }
}

bool IsElementSize(uint32_t b) { return b == 1 || b == 2 || b == 4 || b == 8 || b == 16; }

}  // namespace

MicroTileShape MicroTileShapeOf(MicroMode micro, bool wideTiles, uint32_t elementBytes) {
  // The remainders keep the indices inside the table for a mode or size that it does not have.
  return kShapes[wideTiles][static_cast<uint32_t>(micro) % 3][Log2(elementBytes) % 5];
}

PitchAlignment PitchAlignmentOf(Tiling tiling) { return kPitchAlignments[tiling.index() % 6]; }

// Multisampling is tested before depth, so a multisampled depth target also gets 256 and 24.
// Otherwise the second figure grows with the colour target: target 3 gives 6144.
UsageAlignment UsageAlignmentOf(uint32_t usage, bool multisample) {
  if (usage > 4) return {};
  if (multisample) return {8192, 256, 24};
  if (usage == 4) return {2048, 0, 0};
  return {8192, 2048 * usage, 0};
}

// For 100 x 60 elements of 4 bytes, macro-tiled with Tiled micro tiles of 4 x 2, level 0 needs 25
// x 30 micro tiles, padded to 32 x 32: pitch 128, 32768 bytes. Level 1 (50 x 30) pads to 16 x 16,
// 8192 bytes. Level 2 (25 x 15) needs 7 x 8, too narrow for a macro tile, so it takes 1792 bytes
// at offset 40960.
uint64_t LayOutLevels(const LevelChain& chain, std::span<LevelPlace> levels) {
  const MicroTileShape shape = MicroTileShapeOf(chain.tiling.micro, chain.wideTiles, chain.elementBytes);
  const uint32_t macroWidth = MacroTileWidthInMicroTiles(chain.wideTiles);
  // Lives outside the loop so that a level that loses its macro tiles passes the loss on to those
  // below.
  Tiling tiling = chain.tiling;
  // With an add of 3 and a shift of 2, a width of 10 pixels becomes 13 >> 2 = 3 blocks.
  uint32_t bw = (chain.width + chain.blockWidthAdd) >> chain.blockWidthShift;
  uint32_t bh = (chain.height + chain.blockHeightAdd) >> chain.blockHeightShift;
  uint32_t slices = std::max(1u, chain.slices);
  uint64_t offset = 0;
  for (LevelPlace& level : levels) {
    uint32_t w = (shape.widthMask + bw) >> shape.widthShift;
    uint32_t h = (shape.heightMask + bh) >> shape.heightShift;
    // Tested before the padding below, which would lift any non-zero size to a whole macro tile.
    if (w < macroWidth || h < kMacroTileHeightInMicroTiles) tiling.macro = false;
    if (tiling.macro && chain.samples == 1) {
      w = AlignUp(w, macroWidth);
      h = AlignUp(h, kMacroTileHeightInMicroTiles);
    }
    // Multisampled pixels lie in quads of blocks of eight rows, four elements wide.
    if (chain.samples > 1) {
      // A micro tile wider than four elements makes the division 0, hence the floor of 1. Linear
      // micro tiles are one row high, so their rows are padded to a multiple of 8.
      w = AlignUp(w, std::max(1u, 4 / (shape.widthMask + 1)));
      h = AlignUp(h, std::max(1u, 8 / (shape.heightMask + 1)));
    }
    level = {.pitch = (shape.widthMask + 1) * w,
             .height = (shape.heightMask + 1) * h,
             .offset = offset,
             .sliceBytes = w * h * MicroTileBytes(chain.wideTiles) * chain.samples,
             .slices = slices,
             .tiling = tiling,
             .width = bw,
             .rows = bh};
    // Widened before the multiplication, so that many slices cannot wrap the sum at 32 bits.
    offset += uint64_t{level.sliceBytes} * slices;
    // Rounding up keeps a non-zero size from reaching 0: 5, 3, 2, 1, 1.
    bw = (bw + 1) >> 1;
    bh = (bh + 1) >> 1;
    if (!chain.keepsSlices) slices = (1 + slices) >> 1;
  }
  return offset;
}

uint64_t TiledElementAddressSwizzled(uint32_t x, uint32_t y, uint64_t base, uint32_t b, uint32_t pitch, Tiling tiling) {
  if (!IsElementSize(b)) return 0;
  const MicroMode micro = EffectiveMode(tiling.micro, b);
  if (!tiling.macro) {
    const MicroTileShape shape = MicroTileShapeOf(micro, false, b);
    const uint64_t row = (y >> shape.heightShift) & (0xFFF >> shape.heightShift);
    const uint64_t pitchBlocks = (pitch >> shape.widthShift) & (0x3FFF >> shape.widthShift);
    const uint64_t column = (x >> shape.widthShift) & (0xFFF >> shape.widthShift);
    const uint32_t offset = (((y & shape.heightMask) << shape.widthShift) | (x & shape.widthMask)) * b;
    // The low five bits of the base are dropped. With base 0, 4-byte Tiled elements, pitch 8, x 5
    // and y 3, this is (1 * 2 + 1) * 32 | 20 = 116.
    return (row * pitchBlocks + column + (base >> 5)) * 32 | offset;
  }
  const MacroParts parts = MacroPartsOf(x, y, b, pitch, micro);
  const uint64_t tile = parts.tile + (base >> 11);
  // From the top: tile, bank (bits 9-10), channel (7-8), slot (5-6), offset (0-4). The base counts
  // in whole macro tiles, so its low eleven bits are dropped. The example in MacroPartsOf gives
  // 7768.
  return ((((tile * 4 | parts.bank) * 4 | parts.channel) * 4 | parts.slot) * 32) | parts.offset;
}

AddressBlock AddressBlockOf(uint32_t elementBytes, Tiling tiling) {
  const MicroTileShape shape = MicroTileShapeOf(EffectiveMode(tiling.micro, elementBytes), false, elementBytes);
  const uint32_t tiles = tiling.macro ? kMacroTileHeightInMicroTiles : 1;
  const uint32_t across = tiling.macro ? MacroTileWidthInMicroTiles(false) : 1;
  return {(shape.widthMask + 1) * across, (shape.heightMask + 1) * tiles};
}

uint64_t TiledElementAddressMultisample(uint32_t x, uint32_t y, uint64_t base, uint32_t b, uint32_t pitch, uint32_t n,
                                        uint32_t multisampleFlag) {
  // Numbers the 4 x 4 pixel groups of an eight-row strip, down first and then across: x 4 gives 2,
  // y 4 gives 1.
  const uint64_t q = ((x >> 1) & ~1u) | ((y >> 2) & 1);
  // Quads of pixels in blocks of eight rows, with room beside each pixel for its samples; spaced by the element.
  if (multisampleFlag == 0)
    return base + uint64_t{b} * ((((y & 1) << 1) | (x & 1)) +
                                 4 * ((((x >> 1) & 1) | (y & 2)) + 2ull * n * ((y >> 3) * uint64_t{pitch} + 2 * q)));
  const uint32_t c = Log2(b);
  const uint32_t s = (y >> 1) & 1, e = (x >> 1) & 1;
  // A 2 x 2 quad takes four elements per sample, so the next quad starts 8 elements on with two
  // samples and 16 with four. Four samples of 4 bytes also swap the upper and lower quads in every
  // second group of four columns.
  uint32_t sampleTerm;
  if (n == 2)
    sampleTerm = ((s << 1) | e) << 3;
  else if (n == 4 && c == 2)
    sampleTerm = (((s << 2) ^ (x & 4)) | (e << 1)) << 3;
  else
    sampleTerm = ((s << 1) | e) << 4;
  return base + (uint64_t{((y & 1) << 1) | (x & 1) | sampleTerm} << c) +
         (((q + 2ull * (pitch >> 2) * (y >> 3)) * c * n) << 5);
}

uint64_t DescriptorElementAddress(const ElementPlace& place) {
  const AddressDescriptor& d = *place.descriptor;
  const uint32_t x = place.x, y = place.y;
  const uint32_t xt = (((x >> 2) & 0x3FF) >> ((d[0] >> 4) & 3)) & 0x1FF;
  const uint32_t yt = (((y >> 2) & 0x3FF) >> ((d[0] >> 8) & 3)) & 0x1FF;
  // Words 4 and 6 serve twice: the mask leaves only their low halves as offsets here, and their
  // high halves are row factors below.
  const uint32_t h1 = (xt * (d[3] & 0xFFFF) + (d[3] >> 16) * yt + d[4]) & 0xFFFF;
  const uint32_t h2 = (xt * (d[5] & 0xFFFF) + (d[5] >> 16) * yt + d[6]) & 0xFFFF;
  uint32_t hash = 0;
  for (uint32_t k = 0; k < 8; ++k) {
    // The choice bits run backwards: k = 0 tests bit 23 and takes bit 0 of h1 or bit 7 of h2.
    const uint32_t bit = (d[0] >> (23 - k) & 1) ? (h1 >> k & 1) : (h2 >> (7 - k) & 1);
    hash |= bit << k;
  }
  // Codes 2-4 pick y bits 2-4, codes 5-7 pick x bits 2-4, codes 8-15 pick hash bits 0-7, and 0 and
  // 1 give zero. A lowest nibble of 6 in word 1 puts x bit 3 at address bit 6.
  const auto select = [&](uint32_t code) -> uint32_t {
    if (code >= 2 && code <= 4) return y >> code & 1;
    if (code >= 5 && code <= 7) return x >> (code - 3) & 1;
    if (code >= 8) return hash >> (code - 8) & 1;
    return 0;
  };
  uint32_t bits = 0;
  for (uint32_t i = 0; i < 8; ++i) bits |= select(d[1] >> (4 * i) & 15) << (6 + i);
  for (uint32_t i = 0; i < 2; ++i) bits |= select(d[2] >> (4 * i) & 15) << (14 + i);
  const uint64_t rows = ((((h2 >> (d[0] >> 28 & 7)) & 0x1FF) * uint64_t{d[6] >> 16}) +
                         (((h1 >> (d[0] >> 24 & 7)) & 0x1FF) * uint64_t{d[4] >> 16})) >>
                        (d[0] >> 12 & 15);
  const uint64_t a = rows << 16 | bits;
  const uint32_t b = place.elementBytes;
  if (place.samples < 2) {
    // The selected bits start at 6, so the low six are filled here: five from the swizzled form
    // with base 0, and bit 5 from y bit 1.
    const uint64_t inTile = TiledElementAddressSwizzled(x, y, 0, b, place.pitch, Tiling::FromWord(place.tilingWord));
    return place.base + (a | ((y & 2) << 4) | (inTile & 31));
  }
  uint32_t sample = ((y & 1) << 1) | (x & 1);
  if (place.multisampleFlag == 4) sample |= ((y & 2) | ((x >> 1) & 1)) << (place.samples == 2 ? 3 : 4);
  const uint32_t shift = b < 2 ? 0 : Log2(b);
  return place.base + ((uint64_t{sample} << shift) | a);
}

// The order decides: an active descriptor overrides the sample count and the tiling word, and
// several samples override the tiling word.
uint64_t TiledElementAddress(const ElementPlace& place) {
  if (place.descriptor != nullptr && (*place.descriptor)[11] != 0) return DescriptorElementAddress(place);
  if (place.samples > 1)
    return TiledElementAddressMultisample(place.x, place.y, place.base, place.elementBytes, place.pitch, place.samples,
                                          place.multisampleFlag);
  // Only the two mode bytes count, since a linear level's word is 0x10000 with its hardware code.
  // Unlike the swizzled linear form, this keeps the whole base and pitch and does not wrap
  // coordinates.
  if ((place.tilingWord & 0xFFFF) == 0)
    return (uint64_t{place.y} * place.pitch + place.x) * place.elementBytes + place.base;
  return TiledElementAddressSwizzled(place.x, place.y, place.base, place.elementBytes, place.pitch,
                                     Tiling::FromWord(place.tilingWord));
}

}  // namespace vek::vorn
