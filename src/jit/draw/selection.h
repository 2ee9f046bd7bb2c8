// Selection on the path: the primitives of a batch are not drawn, but the depths at which they would have been are
// kept for the hit record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "device/program/software_vertex_path.h"

namespace vek::jit {

/// The window depth range that selection depths are fractions of.
struct SelectionRange {
  float zNear = 0;
  float zFar = 1;
};

/// Adds the vertices that `indices` name; each processed vertex starts with its clip-space position.
template <class Index>
void SelectionDepthList(device::SoftwareSelectionHit& hit, SelectionRange range, const std::byte* vertices,
                        uint32_t stride, std::span<const Index> indices);
/// Adds `count` consecutive vertices, as a clipped polygon gives them.
void SelectionDepthPolygon(device::SoftwareSelectionHit& hit, SelectionRange range, const std::byte* vertices,
                           uint32_t stride, uint32_t count);

}  // namespace vek::jit
