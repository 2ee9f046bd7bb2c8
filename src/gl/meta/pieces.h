#pragma once

#include <vector>

#include "gl/meta/meta_draw.h"

// A buffer of the display has a copy on each GPU, holding that GPU's part of the desktop, and can be wider than a
// texture. Such a surface is drawn from, or into, one piece at a time.

namespace vek::gl {

struct SourcePiece {
  MetaTexture texture;
  /// The part of the destination that it covers.
  MetaRect area;
};

/// `rect` of the resource's image, y upwards, as it lies in memory. Of a surface stored top down the height comes out
/// negative: the rectangle runs from `y` towards the first row.
MetaRect InMemory(const device::HwContext& hw, const device::HwResource& resource, MetaRect rect);

/// The pieces that stretch `rect` of the source's image, y upwards, over `area`. A negative side of `rect` mirrors.
std::vector<SourcePiece> SplitSourcePieces(device::HwContext& hw, device::HwResource& source, MetaRect rect,
                                           const MetaRect& area);

struct DestinationPiece {
  Ref<device::HwResource> resource;
  uint32_t rotationDegrees = 0;
};

/// One piece, unless the displays that show an overlay are turned differently.
std::vector<DestinationPiece> SplitDestinationPieces(device::HwContext& hw, device::HwResource& destination);

}  // namespace vek::gl
