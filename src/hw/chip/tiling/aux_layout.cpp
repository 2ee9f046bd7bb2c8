/*
 * Lays out the small surfaces that go with a depth or colour target. Both kinds of tile surface
 * first settle on a block shape, from which LayoutBlocks takes the alignments and the pitch. The
 * size comes last, because it depends on the padded pitch and height. Fragment surfaces go through
 * LayoutForMode instead, like an ordinary surface.
 */
#include "hw/chip/tiling/aux_layout.h"

#include <algorithm>

#include "base/bits.h"

namespace vek::yolt {
namespace {

constexpr uint32_t kDepthTileBits = 32;
constexpr uint32_t kColorTileBits = 4;

// Width and height count pixels while one element stands for 64 of them, hence the division.
// Height and size are set together so that the size covers the padded rows.
void SetBlockHeight(SurfaceLayout& layout, uint32_t height) {
  layout.height = AlignUp(height, layout.heightAlignment);
  layout.size = layout.elementsPerSlice() / 64 * layout.bits / 8;
}

SurfaceLayout LayoutBlocks(const TilingConfig& config, uint32_t bits, uint32_t width, uint32_t height, BlockShape block,
                           uint32_t interleave) {
  SurfaceLayout layout;
  layout.bits = layout.microTileBits = bits;
  layout.blockInterleave = interleave;
  layout.pipes = config.pipes;
  layout.groupBytes = config.groupBytes;
  layout.macroWidth = block.width;
  layout.macroHeight = layout.heightAlignment = block.height;
  layout.pitchAlignment = interleave * block.width;
  layout.baseAlignment = config.pipes * config.groupBytes;
  layout.pitch = AlignUp(width, layout.pitchAlignment);
  layout.depth = 1;
  SetBlockHeight(layout, height);
  return layout;
}

}  // namespace

// Each step halves the width and doubles the height, so the area stays the same; an odd width ends
// the loop because halving it would lose a tile. With 2 pipes, 1024 bytes and 4 bits, 256 x 1
// becomes 32 x 8, where 32 no longer exceeds 2 * 2 * 8, and the result is 256 x 128 pixels.
BlockShape BlockShapeForBytes(const TilingConfig& config, uint32_t bytes, uint32_t bits) {
  uint32_t across = bytes / bits;
  uint32_t down = 1;
  while (across > 2 * config.pipes * down && across % 2 == 0) {
    across /= 2;
    down *= 2;
  }
  return {8 * across, 8 * config.pipes * down};
}

SurfaceLayout LayoutDepthTileLinear(const TilingConfig& config, uint32_t bits, uint32_t width, uint32_t height,
                                    BlockShape block) {
  return LayoutBlocks(config, bits, width, height, block, 1);
}

SurfaceLayout LayoutDepthTile(const TilingConfig& config, uint32_t width, uint32_t height, bool small) {
  const BlockShape block =
      small ? BlockShape{4096 / kDepthTileBits, 8 * config.pipes} : BlockShapeForBytes(config, 16384, kDepthTileBits);
  SurfaceLayout layout = LayoutDepthTileLinear(config, kDepthTileBits, width, height, block);
  if (small) {
    layout.baseAlignment = std::max(layout.baseAlignment, config.pipes * 2048);
    // Rounded only after the base alignment has been raised, so that the size is a multiple of the
    // final value.
    layout.size = AlignUp(layout.size, layout.baseAlignment);
  }
  return layout;
}

SurfaceLayout LayoutColorTile(const TilingConfig& config, uint32_t width, uint32_t height) {
  BlockShape block = BlockShapeForBytes(config, 1024, kColorTileBits);
  // Half as wide, but laid in interleaved pairs, so the pitch is still aligned to the full shape.
  block.width /= 2;
  SurfaceLayout layout = LayoutBlocks(config, kColorTileBits, width, height, block, 2);
  if (layout.size % layout.baseAlignment != 0) {
    // Whole groups in every pipe take more rows.
    const uint32_t tileRowBytes = layout.pitch * layout.bits / 64;
    // With 2 pipes, 256-byte groups and a pitch of 256, a tile row takes 16 bytes and the base
    // alignment is 512, so the count doubles up to 32 and the height becomes a multiple of 256.
    uint32_t tileRows = 1;
    while (tileRows * tileRowBytes % layout.baseAlignment != 0) tileRows *= 2;
    SetBlockHeight(layout, AlignUp(layout.height, 8 * tileRows));
  }
  return layout;
}

// The element width follows the sample count: 2 samples take 1 bit, 8 take 3. A single sample
// needs 0 bits, for which LayoutForMode gives a default layout.
SurfaceLayout LayoutFragment(const TilingConfig& config, uint32_t width, uint32_t height, uint32_t samples,
                             ArrayMode mode) {
  return LayoutForMode(config, {.bits = std::min(4u, CeilLog2(samples)),
                                .width = width,
                                .height = height,
                                .samples = samples,
                                .mode = WithoutBankSwap(mode),
                                .depthOrder = true});
}

}  // namespace vek::yolt
