#include "gpu/pipeline/tessellator.h"

#include <cmath>
#include <utility>

namespace vek::gpu {
namespace {

constexpr float kMostFactor = 15;

float FactorOf(const PatchDraw& patches) { return Clamp(patches.factor, 1, kMostFactor); }

/// Where the points of an edge with `segments` segments lie, from 0 at one corner to 1 at the other. In continuous
/// mode the two segments beside the middle one are shorter than the others, and grow from nothing as the factor
/// rises to the next odd number, so that new points leave the old ones instead of jumping into place.
std::vector<double> EdgePositions(const PatchDraw& patches, uint32_t segments) {
  const double factor = patches.continuous ? FactorOf(patches) : segments;
  const uint32_t middle = segments / 2;
  const double full = 1 / factor;
  const double shorter = segments < 3 ? full : (1 - (segments - 2) * full) / 2;
  std::vector<double> at(segments + 1);
  for (uint32_t i = 0; i < segments; ++i) at[i + 1] = at[i] + (i + 1 == middle || i == middle + 1 ? shorter : full);
  // The same from either corner, so that neighbouring patches meet.
  for (uint32_t i = 0; i <= middle; ++i) at[segments - i] = 1 - at[i];
  return at;
}

}  // namespace

uint32_t CountPatches(const DrawCall& call) {
  const uint32_t step = call.patches ? call.patches->step : 0;
  return step == 0 || call.count < 3 ? 0 : (call.count - 3) / step + 1;
}

uint32_t PatchPattern::SegmentsFor(const PatchDraw& patches) {
  const float factor = FactorOf(patches);
  if (!patches.continuous) return static_cast<uint32_t>(factor);
  return 2 * static_cast<uint32_t>(std::ceil((factor - 1) / 2)) + 1;
}

uint32_t PatchPattern::PointCount(const PatchDraw& patches) {
  const uint32_t segments = SegmentsFor(patches);
  return (segments + 1) * (segments + 2) / 2;
}

/// Point (a, b) lies a steps towards the second corner and b towards the third. Rows of equal b follow one another.
PatchPattern::PatchPattern(const PatchDraw& patches) {
  const uint32_t n = SegmentsFor(patches);
  const std::vector<double> at = EdgePositions(patches, n);
  const auto point = [n](uint32_t a, uint32_t b) { return static_cast<uint16_t>(b * (n + 1) - b * (b - 1) / 2 + a); };
  for (uint32_t b = 0; b <= n; ++b) {
    for (uint32_t a = 0; a + b <= n; ++a) {
      // Inside the patch the three weights are brought back to a sum of 1; on its edges they have it already.
      const double weights[] = {at[n - a - b], at[a], at[b]};
      const double sum = weights[0] + weights[1] + weights[2];
      barycentrics_.push_back(Float4{static_cast<float>(weights[0] / sum), static_cast<float>(weights[1] / sum),
                                     static_cast<float>(weights[2] / sum), 0});
    }
  }
  for (uint32_t b = 0; b < n; ++b) {
    for (uint32_t a = 0; a + b < n; ++a) {
      triangles_.push_back({point(a, b), point(a + 1, b), point(a, b + 1)});
      if (a + b + 2 <= n) triangles_.push_back({point(a + 1, b), point(a + 1, b + 1), point(a, b + 1)});
    }
  }
}

Tessellator::Tessellator(const PatchDraw& patches, Programs& programs, PrimitiveSetup& setup, GpuCounters& counters)
    : pattern_(patches), programs_(programs), setup_(setup), counters_(counters) {
  for (const Float4& barycentric : pattern_.barycentrics()) points_.push_back({0, barycentric});
  vertices_.resize(points_.size());
}

void Tessellator::draw(uint32_t firstCorner, uint32_t instance, bool reversed) {
  for (PatchPoint& point : points_) point.firstCorner = firstCorner;
  for (size_t first = 0; first < points_.size() && !faulted_; first += kLaneCount) {
    const size_t count = std::min<size_t>(kLaneCount, points_.size() - first);
    faulted_ = !programs_.shadePatchPoints(std::span(points_).subspan(first, count), instance,
                                           std::span(vertices_).subspan(first, count));
  }
  counters_.vertices += points_.size();
  counters_.primitives += pattern_.triangles().size();
  if (faulted_) return;
  for (const auto& triangle : pattern_.triangles()) {
    std::array<const Vertex*, 3> corners = {&vertices_[triangle[0]], &vertices_[triangle[1]], &vertices_[triangle[2]]};
    if (reversed) std::swap(corners[0], corners[1]);
    setup_.restartStipple();
    setup_.triangle(corners, *corners[2], 7);
  }
}

}  // namespace vek::gpu
