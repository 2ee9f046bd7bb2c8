#include "swrast/raster/clip_volume.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/bits.h"
#include "config/settings.h"

namespace vek::swrast {
namespace {

/// Marks a position that is not a number. No plane can mend that, so the whole primitive goes.
constexpr uint32_t kUnusable = 1u << 31;

double Distance(const Vec4& plane, const SwVertex& vertex) {
  double sum = 0;
  for (int c = 0; c < 4; ++c) sum += double{plane[c]} * vertex.clip[c];
  return sum;
}

Vec4 Between(const Vec4& from, const Vec4& to, double t) {
  Vec4 value;
  for (int c = 0; c < 4; ++c) value[c] = static_cast<float>((double{to[c]} - from[c]) * t + from[c]);
  return value;
}

/// Beyond this a cut's parameter alone may not place it on its plane.
constexpr float kFarCoordinate = 65536;

bool IsFarOut(const Vec4& position) {
  return !std::ranges::all_of(position, [](float value) { return std::abs(value) < kFarCoordinate; });
}

/// Where an edge's ends lie some 1e17 apart, t cannot place its crossing within the window: a step along the edge by
/// what is left of the distance to the plane puts it there.
Vec4 CutOnPlane(const Vec4& plane, const Vec4& from, const Vec4& to, double t, double across) {
  std::array<double, 4> cut;
  for (int c = 0; c < 4; ++c) cut[c] = (double{to[c]} - from[c]) * t + from[c];
  double left = 0;
  for (int c = 0; c < 4; ++c) left += double{plane[c]} * cut[c];
  Vec4 value;
  for (int c = 0; c < 4; ++c) value[c] = static_cast<float>(cut[c] + (double{to[c]} - from[c]) * (left / across));
  return value;
}

/// Both generations' set-up places corners on a grid of 1/256 pixel.
constexpr int32_t kGpuCornerSteps = 256;

}  // namespace

GpuPlacement DrawnFramesPlacement() {
  // Where the software renderer draws every frame, no GPU wrote depths that its draws must meet.
  if (config::CurrentSettings.pickSoftwareICD) return {};
  return {.cornerSteps = kGpuCornerSteps, .inFloat = true};
}

ClipVolume::ClipVolume(const context::WindowRect& viewport, context::DepthRange depthRange,
                       std::span<const Vec4> userPlanes, GpuPlacement placement)
    : planes_(userPlanes.begin(), userPlanes.end()),
      scale_{viewport.width / 2.0, viewport.height / 2.0, (double{depthRange.zFar} - depthRange.zNear) / 2},
      centre_{viewport.x + scale_[0], viewport.y + scale_[1], depthRange.zNear + scale_[2]},
      placement_(placement),
      gpuDepthScale_((depthRange.zFar - depthRange.zNear) / 2),
      gpuDepthCentre_((depthRange.zNear + depthRange.zFar) / 2) {
  planes_.insert(planes_.end(),
                 {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, 1, 1}, {0, 0, -1, 1}});
}

void ClipVolume::classify(SwVertex& vertex) const {
  vertex.clipCode = std::ranges::all_of(vertex.clip, [](float value) { return std::isfinite(value); }) ? 0 : kUnusable;
  for (size_t i = 0; i < planes_.size(); ++i) vertex.clipCode |= Distance(planes_[i], vertex) < 0 ? 1u << i : 0;
  if (vertex.clipCode == 0) project(vertex);
}

/// Whatever clipping has rounded, the position stays inside the viewport.
void ClipVolume::project(SwVertex& vertex) const {
  const double q = vertex.clip[3] == 0 ? 0 : 1.0 / vertex.clip[3];
  vertex.window[3] = static_cast<float>(q);
  for (int c = 0; c < 3; ++c) {
    const double normalized = vertex.clip[c] * q;
    vertex.window[c] = static_cast<float>((normalized > -1 ? std::min(normalized, 1.0) : -1) * scale_[c] + centre_[c]);
  }
  // The GPU finds a corner's depth in float, from the viewport transform as it is given it.
  if (placement_.inFloat) {
    const float normalized = vertex.clip[3] == 0 ? 0 : vertex.clip[2] / vertex.clip[3];
    vertex.window[2] = (normalized > -1 ? std::min(normalized, 1.0f) : -1) * gpuDepthScale_ + gpuDepthCentre_;
  }
}

const SwVertex* ClipVolume::intersect(const Vec4& plane, const SwVertex& inner, double innerDistance,
                                      const SwVertex& outer, double outerDistance) {
  const double across = innerDistance - outerDistance;
  const double t = innerDistance / across;
  SwVertex& vertex = made_.emplace_back();
  vertex.clip = IsFarOut(inner.clip) || IsFarOut(outer.clip) ? CutOnPlane(plane, inner.clip, outer.clip, t, across)
                                                             : Between(inner.clip, outer.clip, t);
  vertex.pointSize = std::lerp(inner.pointSize, outer.pointSize, static_cast<float>(t));
  for (int i = 0; i < kVaryingCount; ++i) vertex.varyings[i] = Between(inner.varyings[i], outer.varyings[i], t);
  project(vertex);
  return &vertex;
}

bool ClipVolume::clipLine(const SwVertex*& from, const SwVertex*& to) {
  const uint32_t crossed = from->clipCode | to->clipCode;
  if ((from->clipCode & to->clipCode) || (crossed & kUnusable)) return false;
  made_.clear();
  for (const unsigned plane : SetBits(crossed)) {
    const double start = Distance(planes_[plane], *from);
    const double end = Distance(planes_[plane], *to);
    if (start < 0 && end < 0) return false;
    if (start < 0) from = intersect(planes_[plane], *to, end, *from, start);
    if (end < 0) to = intersect(planes_[plane], *from, start, *to, end);
  }
  return true;
}

std::span<const ClipVolume::Corner> ClipVolume::clipPolygon(std::span<const Corner> corners) {
  uint32_t crossed = 0, allOutside = ~0u;
  for (const Corner& corner : corners) {
    crossed |= corner.vertex->clipCode;
    allOutside &= corner.vertex->clipCode;
  }
  if (crossed == 0) return corners;
  if (allOutside || (crossed & kUnusable)) return {};

  made_.clear();
  polygon_.assign(corners.begin(), corners.end());
  for (const unsigned plane : SetBits(crossed)) {
    scratch_.clear();
    for (size_t i = 0; i < polygon_.size(); ++i) {
      const Corner& from = polygon_[i];
      const Corner& to = polygon_[(i + 1) % polygon_.size()];
      const double start = Distance(planes_[plane], *from.vertex);
      const double end = Distance(planes_[plane], *to.vertex);
      if (!(start < 0)) scratch_.push_back(from);
      // Where the polygon leaves the kept side, the new corner starts the edge along the plane, which is always
      // shown; where it comes back, the new corner goes on with the edge that was cut.
      if (!(start < 0) && end < 0)
        scratch_.push_back({intersect(planes_[plane], *from.vertex, start, *to.vertex, end), true, false, from.inner});
      if (start < 0 && !(end < 0))
        scratch_.push_back(
            {intersect(planes_[plane], *to.vertex, end, *from.vertex, start), from.edgeFlag, from.inner, from.inner});
    }
    std::swap(polygon_, scratch_);
  }
  return polygon_;
}

}  // namespace vek::swrast
