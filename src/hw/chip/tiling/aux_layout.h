#pragma once

#include "hw/chip/tiling/surface_layout.h"

/// The surfaces that accompany a target. Their sizes are given in the target's pixels.
namespace vek::yolt {

struct BlockShape {
  uint32_t width = 0;
  uint32_t height = 0;
};

/// The nearly square area of pixels whose tile elements of `bits` bits one cache block covers.
BlockShape BlockShapeForBytes(const TilingConfig& config, uint32_t bytes, uint32_t bits);

/// One element of `bits` bits for each 8 x 8 pixels, in macro tiles of `block`.
SurfaceLayout LayoutDepthTileLinear(const TilingConfig& config, uint32_t bits, uint32_t width, uint32_t height,
                                    BlockShape block);

/// `small` is for a target whose whole tile surface fits in the cache.
SurfaceLayout LayoutDepthTile(const TilingConfig& config, uint32_t width, uint32_t height, bool small);
SurfaceLayout LayoutColorTile(const TilingConfig& config, uint32_t width, uint32_t height);

/// For each sample, the number of the colour fragment that it shows.
SurfaceLayout LayoutFragment(const TilingConfig& config, uint32_t width, uint32_t height, uint32_t samples,
                             ArrayMode mode);

}  // namespace vek::yolt
