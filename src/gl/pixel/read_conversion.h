#pragma once

#include "gl/framebuffer/target_surfaces.h"
#include "gl/pixel/span/convert_rows.h"

namespace vek::gl {

/// Has the GPU write the colours of `source` as the destination's format and type, four components to a texel. False
/// for what only the processor can convert, and when memory is short: the caller then takes another road.
/// The application's own rows as a surface of `texels` elements to a row, when the GPU can write them where they lie:
/// each row a whole number of elements with nothing between them, at an address and a pitch that the chip takes. Null
/// sends the read through staging.
device::GpuSurfaceRef WrapDestination(device::HwContext& hw, SurfaceFormat format, uint32_t texels,
                                      const DestinationImage& destination, ImageExtent extent);

bool ReadByGpuConversion(const context::ContextLinks& context, const SurfaceRegion& source,
                         const DestinationImage& destination);

}  // namespace vek::gl
