#pragma once

#include "device/resource/hw_resource.h"

namespace vek {

/// Copies on the engine that the flags allow and that is fastest for these addresses.
void CopyGpuMemory(HwContext& context, const SurfaceAddressRef& source, const SurfaceAddressRef& destination,
                   uint64_t bytes, Flags<CopyFlag> flags = {});

/// Lets a copy see what has been drawn, and the next draw what has been copied.
void OrderCopyAfterDraws(HwContext& context);

}  // namespace vek
