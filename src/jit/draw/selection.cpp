/*
 * Reduces a primitive's vertices to their least and greatest window depth and widens a selection
 * hit record by them. Both entry points gather into a fresh span and fold it in once, so hits
 * accumulate over calls.
 */
#include "jit/draw/selection.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vek::jit {

using device::SoftwareSelectionHit;

namespace {

/// What a depth of 1.0 becomes: a little below 2^32, so that the product never overflows.
constexpr double kDepthScale = 4294965000.0;

/// Folds window depths in, with the extremes started at the far and the near end.
class DepthSpan {
 public:
  void add(SelectionRange range, const std::byte* vertex) {
    std::array<float, 4> position;
    std::memcpy(position.data(), vertex, sizeof position);
    // Dividing by w gives -1 to 1, which maps onto zNear to zFar: with the range 0 to 1, z/w of
    // 0.5 gives 0.75.
    const float depth = ((position[2] / position[3]) * (range.zFar - range.zNear) + (range.zFar + range.zNear)) * 0.5f;
    // With the running value as first argument, a NaN depth compares false and leaves both
    // extremes unchanged.
    least_ = std::min(least_, depth);
    most_ = std::max(most_, depth);
  }

  void foldInto(SoftwareSelectionHit& hit) const {
    // Scaling in double keeps the factor exact, which a float would round; 0.5 becomes 2147482500.
    const auto toUnsigned = [](float depth) { return static_cast<uint32_t>(double{depth} * kDepthScale); };
    hit.hit = true;
    hit.minDepth = std::min(hit.minDepth, toUnsigned(least_));
    hit.maxDepth = std::max(hit.maxDepth, toUnsigned(most_));
  }

 private:
  float least_ = 1.0f;
  float most_ = 0.0f;
};

}  // namespace

template <class Index>
void SelectionDepthList(SoftwareSelectionHit& hit, SelectionRange range, const std::byte* vertices, uint32_t stride,
                        std::span<const Index> indices) {
  DepthSpan span;
  for (const Index index : indices) span.add(range, vertices + size_t{index} * stride);
  span.foldInto(hit);
}

// The template's body is visible only here, so other index types would fail to link.
template void SelectionDepthList<uint16_t>(SoftwareSelectionHit&, SelectionRange, const std::byte*, uint32_t,
                                           std::span<const uint16_t>);
template void SelectionDepthList<uint32_t>(SoftwareSelectionHit&, SelectionRange, const std::byte*, uint32_t,
                                           std::span<const uint32_t>);

void SelectionDepthPolygon(SoftwareSelectionHit& hit, SelectionRange range, const std::byte* vertices, uint32_t stride,
                           uint32_t count) {
  DepthSpan span;
  for (uint32_t v = 0; v < count; ++v) span.add(range, vertices + size_t{v} * stride);
  span.foldInto(hit);
}

}  // namespace vek::jit
