#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/vec4.h"

namespace vek::swrast {

/// The small triangles into which the tessellator cuts a triangle patch.
struct PatchMesh {
  /// For each vertex, its weights for the patch's three corners, and 0.
  std::vector<Vec4> weights;
  /// Indices into `weights`, each triangle turned as the patch is.
  std::vector<std::array<uint32_t, 3>> triangles;
};

/// `continuous` is hardware mode 1, and `factor` is what the driver's render state sends, already within the mode's
/// limits. A factor below 1, or a NaN, cuts nothing.
PatchMesh CutPatch(bool continuous, float factor);

}  // namespace vek::swrast
