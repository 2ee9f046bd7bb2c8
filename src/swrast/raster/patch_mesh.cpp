#include "swrast/raster/patch_mesh.h"

#include <algorithm>
#include <cmath>

namespace vek::swrast {
namespace {

/// Where point i of an edge of `segments` segments lies, from 0 to 1. Continuous cutting keeps an odd number of
/// segments of length 1 / factor, except the two that flank the middle one: they share what is left, so that new
/// points grow out of the old ones as the factor rises.
double PointAlongEdge(uint32_t i, uint32_t segments, double factor) {
  const uint32_t half = segments / 2;
  if (i > half) return 1 - PointAlongEdge(segments - i, segments, factor);
  if (i < half || segments < 3) return i / factor;
  const double flanking = (1 - (segments - 2) / factor) / 2;
  return (i - 1) / factor + flanking;
}

}  // namespace

PatchMesh CutPatch(bool continuous, float factor) {
  const double f = std::isnan(factor) ? 1 : std::max<double>(factor, 1);
  const uint32_t segments =
      continuous ? 2 * static_cast<uint32_t>(std::ceil((f - 1) / 2)) + 1 : static_cast<uint32_t>(std::floor(f));
  const double spacing = continuous ? f : segments;

  // Row r holds the points at r steps from the first corner; within it, s counts the steps towards the third.
  PatchMesh mesh;
  std::vector<std::vector<uint32_t>> rows(segments + 1);
  for (uint32_t r = 0; r <= segments; ++r) {
    for (uint32_t s = 0; s <= r; ++s) {
      const double second = PointAlongEdge(r - s, segments, spacing), third = PointAlongEdge(s, segments, spacing);
      const double first = PointAlongEdge(segments - r, segments, spacing);
      const double total = first + second + third;
      rows[r].push_back(static_cast<uint32_t>(mesh.weights.size()));
      mesh.weights.push_back({static_cast<float>(first / total), static_cast<float>(second / total),
                              static_cast<float>(third / total), 0});
    }
  }
  for (uint32_t r = 0; r < segments; ++r) {
    for (uint32_t s = 0; s <= r; ++s) {
      mesh.triangles.push_back({rows[r][s], rows[r + 1][s], rows[r + 1][s + 1]});
      if (s < r) mesh.triangles.push_back({rows[r][s], rows[r + 1][s + 1], rows[r][s + 1]});
    }
  }
  return mesh;
}

}  // namespace vek::swrast
