#pragma once

#include <vector>

#include "gl/meta/meta_draw.h"

// A buffer of the display has a copy on each GPU, holding that GPU's part of the desktop, and can be wider than a
// texture, or wider and higher than the chip draws into. Such a surface is drawn from, or into, one piece at a time.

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

struct TargetPiece {
  Ref<device::HwResource> resource;
  /// The part of the source's image that it takes, y upwards; a negative side mirrors.
  MetaRect source;
  /// Where that goes in the piece's own image.
  MetaRect area;
};

/// The target itself, unless it is wider or higher than the chip draws into: then views of bands of its columns and
/// rows, each taking the part of `area` that it holds and the part of `source` that stretches over that.
std::vector<TargetPiece> SplitTargetPieces(device::HwContext& hw, device::HwResource& target, const MetaRect& source,
                                           const MetaRect& area);

/// One piece, unless the displays that show an overlay are turned differently.
std::vector<DestinationPiece> SplitDestinationPieces(device::HwContext& hw, device::HwResource& destination);

}  // namespace vek::gl
