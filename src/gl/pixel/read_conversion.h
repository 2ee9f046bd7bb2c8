#pragma once

#include "gl/framebuffer/target_surfaces.h"
#include "gl/pixel/span/convert_rows.h"

namespace vek {

/// Has the GPU write the colours of `source` as the destination's format and type, four components to a texel. False
/// for what only the processor can convert, and when memory is short: the caller then takes another road.
bool ReadByGpuConversion(const ContextLinks& context, const SurfaceRegion& source, const DestinationImage& destination);

}  // namespace vek
