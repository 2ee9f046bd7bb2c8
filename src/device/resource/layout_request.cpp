/*
 * Turns the kind, tile mode, sample mode and extent of a resource into a layout request, and a
 * tiling word back into a tile mode. Each direction has its own table, and the way back folds
 * several array modes into one tile mode.
 */
#include "device/resource/layout_request.h"

#include <algorithm>

#include "base/bits.h"
#include "hw/layer_caps.h"

namespace vek::device {

using hw::SurfaceShape;
using hw::SurfaceUsage;
using hw::TileModeWord;

namespace {

// Indexed by `TileMode` without a range check, so the order must follow the enum and a new mode
// needs a word here.
constexpr uint32_t kLayoutWords[] = {0x10000, 0x80101, 0xA0101, 0x100001, 0x20100, 0xB0101, 0xB0101, 0xE0101, 0xF0101};
constexpr uint8_t kTileModeOfArrayMode[] = {0, 0, 4, 5, 1, 2, 2, 6, 1, 2, 2, 6, 7, 8, 7, 8, 3, 1, 1};

SurfaceShape ShapeOf(ResourceKind kind) {
  switch (kind) {
    case ResourceKind::Texture3D: return SurfaceShape::Volume;
    case ResourceKind::TextureCube: return SurfaceShape::Cube;
    case ResourceKind::TextureArray: return SurfaceShape::Array;
    default: return SurfaceShape::Flat;
  }
}

SurfaceUsage LayoutUsageOfKind(const hw::HwLayerCaps& caps, ResourceKind kind) {
  switch (kind) {
    case ResourceKind::DepthTarget:
      return caps.surface.linearDepthTargets ? SurfaceUsage::DepthTarget : SurfaceUsage::Texture;
    case ResourceKind::ColorTarget:
    case ResourceKind::ColorTargetAlt: return SurfaceUsage::ColorTarget;
    case ResourceKind::Buffer: return SurfaceUsage::Buffer;
    default: return SurfaceUsage::Texture;
  }
}

TileModeWord TilingFor(TileMode mode, SurfaceFormat format) {
  constexpr uint8_t kSquareMicroTiles = 2;
  TileModeWord tiling = TileModeWord::FromPacked(kLayoutWords[ToUnderlying(mode)]);
  if (tiling.micro == 1 && GetSurfaceFormatInfo(format).bytesPerElement() == 2) tiling.micro = kSquareMicroTiles;
  return tiling;
}

}  // namespace

// 300 by 200 gives 9 + 1 = 10 levels, and 256 by 256 gives 8 + 1 = 9.
uint32_t FullLevelCount(SurfaceExtent extent) {
  return CeilLog2(std::max({extent.width, extent.height, extent.depth})) + 1;
}

// 0 and 1 give 1, and 6 gives 6, while 3 and 10 give 0.
uint32_t SampleCountOf(uint32_t sampleMode) {
  if (sampleMode < 2) return 1;
  return sampleMode <= 8 && sampleMode % 2 == 0 ? sampleMode : 0;
}

TileMode TileModeOf(TileModeWord tiling) {
  // An array mode past the end of the table counts as linear.
  return tiling.arrayMode < std::size(kTileModeOfArrayMode) ? TileMode{kTileModeOfArrayMode[tiling.arrayMode]}
                                                            : TileMode::Linear;
}

hw::SurfaceLayoutRequest LayoutRequestFor(const hw::HwLayerCaps& caps, const HwResourceDesc& desc, SurfaceFormat format,
                                          SurfaceExtent extent) {
  constexpr uint32_t kCubeFaces = 6;
  const SurfaceShape shape = ShapeOf(desc.kind);
  // Depth lengthens the mip chain only for a volume: 16 array layers of 8 by 8 have 4 levels, not
  // the 5 that a depth of 16 would give.
  const SurfaceExtent shrinking{extent.width, extent.height, shape == SurfaceShape::Volume ? extent.depth : 1};
  return {.format = format,
          .shape = shape,
          .usage = LayoutUsageOfKind(caps, desc.kind),
          .displayable = desc.layoutOption != Orientation::BottomUp,
          .width = extent.width,
          .height = extent.height,
          .depth = shape == SurfaceShape::Cube ? kCubeFaces : extent.depth,
          .levelCount = desc.mipmapped ? std::min(FullLevelCount(shrinking), hw::kMaxSurfaceLevels) : 1,
          .samples = SampleCountOf(desc.sampleMode),
          .tiling = TilingFor(desc.tileMode, format)};
}

}  // namespace vek::device
