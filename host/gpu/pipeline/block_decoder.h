#pragma once

#include <cstddef>

#include "gpu/pipeline/float4.h"
#include "hw/chip/data_format.h"

namespace vek::gpu {

/// Texel number `texel`, counted row by row, of a compressed 4 x 4 block.
Float4 DecodeBlockTexel(yolt::DataFormat format, const std::byte* block, unsigned texel);

}  // namespace vek::gpu
