#pragma once

#include "context/fwd.h"
#include "device/state/draw.h"

namespace vek::swrast {

// These draw on the processor what the render state's streams and index buffer describe.

void SwDrawArrays(SwPathRecord& path, hw::HwPrimitive primitive, uint32_t count);
/// A run ends where the index buffer does.
void SwDrawElements(SwPathRecord& path, hw::HwPrimitive primitive, const device::IndexRanges& ranges);

}  // namespace vek::swrast
