// From what a resource is asked to be, to what the hardware layer is asked to lay out.
#pragma once

#include "device/resource/resource_desc.h"
#include "hw/entries/surface_entries.h"

namespace vek::hw {
struct HwLayerCaps;
}  // namespace vek::hw

namespace vek::device {

/// The levels of a full mip chain. A size that is no power of two counts as the next larger one.
uint32_t FullLevelCount(SurfaceExtent extent);

/// 0 for a mode that stands for no sample count.
uint32_t SampleCountOf(uint32_t sampleMode);

/// The mode that comes nearest to what the layer has chosen.
TileMode TileModeOf(hw::TileModeWord tiling);

hw::SurfaceLayoutRequest LayoutRequestFor(const hw::HwLayerCaps& caps, const HwResourceDesc& desc, SurfaceFormat format,
                                          SurfaceExtent extent);

}  // namespace vek::device
