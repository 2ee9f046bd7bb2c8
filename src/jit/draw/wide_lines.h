// Lines wider than the GPU draws them become two triangles a segment: a quad of the line's width in window pixels
// across the segment, whose vertices carry a stipple coordinate for a one-dimensional stipple texture.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device/program/processor_wide_lines.h"

namespace vek::jit {

using device::WideLineParams;

/// One segment from processed vertex `p` to `q`: output vertices b, b + 1 (at p, on either side) and b + 2, b + 3 (at
/// q), b being the first entry of its index sextet (b, b + 1, b + 2, b + 2, b + 1, b + 3). `distance` runs along a
/// connected line in stipple patterns (or segments without stipple), and stays put for a segment of no length.
template <class Index>
void ExpandWideLine(const WideLineParams& params, uint32_t stride, std::byte* outputVertices,
                    const std::byte* processed, const Index* sextet, Index p, Index q, uint32_t stippleOffset,
                    float& distance);

}  // namespace vek::jit
