#pragma once

#include "device/resource/hw_resource.h"

namespace vek::device {

/// Copies on the engine that the flags allow and that is fastest for these addresses.
void CopyGpuMemory(HwContext& context, const hw::SurfaceAddressRef& source, const hw::SurfaceAddressRef& destination,
                   uint64_t bytes, Flags<CopyFlag> flags = {});

/// Moves `from` of one surface onto `to` of the other on the copy engine, element for element, where one of them is
/// tiled and `from` or `to` on that side is the whole of it. The rectangles count rows as they lie in memory and are of
/// one size. False, with nothing written, where the surfaces are not of one format or do not lie so.
bool CopyTiledSurface(HwContext& context, HwResource& source, const hw::HwRect& from, HwResource& destination,
                      const hw::HwRect& to);

/// Lets a copy see what has been drawn, and the next draw what has been copied.
void OrderCopyAfterDraws(HwContext& context);

}  // namespace vek::device
