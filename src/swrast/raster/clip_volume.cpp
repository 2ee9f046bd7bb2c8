#include "swrast/raster/clip_volume.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/bits.h"
#include "config/settings.h"
#include "device/program/processor_clip.h"
#include "hw/viewport_transform.h"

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
/// The GPU's set-up keeps a corner within this many pixels of the target's origin.
constexpr float kFarthestCorner = 1 << 20;
/// Both generations' clippers let a filled triangle reach this many pixels from the viewport's centre.
constexpr float kGpuGuardBand = 16384;
/// The first planes of a triangle cut: near, then far, then the four sides.
constexpr unsigned kNearPlane = 0;
constexpr unsigned kDepthPlanes = 2;
constexpr unsigned kFramePlanes = 6;

/// A plane's distance as the GPU's clipper sums it, in float, the products in pairs.
float GpuDistance(const Vec4& plane, const Vec4& position) {
  return (plane[0] * position[0] + plane[1] * position[1]) + (plane[2] * position[2] + plane[3] * position[3]);
}

/// The same in double, for an edge with an end far out.
double PreciseDistance(const Vec4& plane, const Vec4& position) {
  const auto product = [&](int c) { return double{plane[c]} * position[c]; };
  return (product(0) + product(1)) + (product(2) + product(3));
}

template <size_t N>
std::array<float, N> GpuMix(const std::array<float, N>& from, const std::array<float, N>& to, float weight) {
  std::array<float, N> value;
  for (size_t c = 0; c < N; ++c) value[c] = from[c] + (to[c] - from[c]) * weight;
  return value;
}

/// A line along a plane belongs to the volume that the plane bounds, but rounding may put the ends that a cut made
/// there a little outside it.
bool LiesOn(const Vec4& plane, const Vec4& position) {
  float size = 0;
  for (int c = 0; c < 4; ++c) size += std::abs(plane[c] * position[c]);
  return std::abs(GpuDistance(plane, position)) <= size * 0x1p-20f;
}

float GpuClamp(float value, float low, float high) { return value > low ? (value < high ? value : high) : low; }

/// How many times its half-size the viewport may grow along one axis before the guard band cuts.
float GuardFactor(float guardBand, int32_t size) {
  return GpuClamp(guardBand / std::abs(static_cast<float>(size) / 2), 1, guardBand);
}

}  // namespace

TriangleCut GuardBandCut(float guardBand, const context::WindowRect& viewport) {
  const float across = GuardFactor(guardBand, viewport.width);
  const float down = GuardFactor(guardBand, viewport.height);
  return {.sides = {across, across, down, down}};
}

GpuPlacement DrawnFramesPlacement() {
  // Where the software renderer draws every frame, no GPU wrote depths that its draws must meet.
  if (config::CurrentSettings.pickSoftwareICD) return {};
  return {.cornerSteps = kGpuCornerSteps, .inFloat = true, .guardBand = kGpuGuardBand};
}

ClipVolume::ClipVolume(const context::WindowRect& viewport, context::DepthRange depthRange,
                       std::span<const Vec4> userPlanes, GpuPlacement placement, std::optional<TriangleCut> triangleCut)
    : planes_(userPlanes.begin(), userPlanes.end()),
      scale_{viewport.width / 2.0, viewport.height / 2.0, (double{depthRange.zFar} - depthRange.zNear) / 2},
      centre_{viewport.x + scale_[0], viewport.y + scale_[1], depthRange.zNear + scale_[2]},
      placement_(placement),
      gpuDepthScale_((depthRange.zFar - depthRange.zNear) / 2),
      gpuDepthCentre_((depthRange.zNear + depthRange.zFar) / 2) {
  if (triangleCut) {
    const auto [left, right, bottom, top] = triangleCut->sides;
    bandPlanes_ = {{0, 0, 1, 1}, {0, 0, -1, 1}, {1, 0, 0, left}, {-1, 0, 0, right}, {0, 1, 0, bottom}, {0, -1, 0, top}};
    bandPlanes_.insert(bandPlanes_.end(), planes_.begin(), planes_.end());
    exactPlanes_ = {{0, 0, 1, 1}, {0, 0, -1, 1}, {1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}};
    exactPlanes_.insert(exactPlanes_.end(), planes_.begin(), planes_.end());
    byProcessor_ = triangleCut->byProcessor;
    if (byProcessor_) {
      processorLinePlanes_ = exactPlanes_;
      const auto [left, right, bottom, top] = GuardBandCut(placement.guardBand, viewport).sides;
      quadPlanes_ = {{0, 0, 1, 1},      {0, 0, -1, 1},     {1, 0, 0, left},
                     {-1, 0, 0, right}, {0, 1, 0, bottom}, {0, -1, 0, top}};
      quadPlanes_.insert(quadPlanes_.end(), planes_.begin(), planes_.end());
    }
  }
  planes_.insert(planes_.end(),
                 {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, 1, 1}, {0, 0, -1, 1}});
}

void ClipVolume::classify(SwVertex& vertex) const {
  vertex.clipCode = std::ranges::all_of(vertex.clip, [](float value) { return std::isfinite(value); }) ? 0 : kUnusable;
  vertex.bandCode = vertex.clipCode;
  // In a GPU's frame everything but a filled triangle is cut at the view volume in float, as the GPU cuts it.
  if (exactPlanes_.empty()) {
    for (size_t i = 0; i < planes_.size(); ++i) vertex.clipCode |= Distance(planes_[i], vertex) < 0 ? 1u << i : 0;
  } else {
    vertex.clipCode |= codeOf(exactPlanes_, vertex.clip);
  }
  vertex.bandCode |= codeOf(bandPlanes_, vertex.clip);
  if (bandPlanes_.empty() ? vertex.clipCode == 0 : vertex.bandCode == 0) project(vertex, bandPlanes_.empty());
}

/// Whatever clipping at the view volume has rounded, a position that `clamps` stays inside the viewport. One inside
/// the guard band keeps where it falls, as the GPU's does.
void ClipVolume::project(SwVertex& vertex, bool clamps) const {
  const auto limited = [clamps](auto normalized) {
    return !clamps ? normalized : normalized > -1 ? std::min<decltype(normalized)>(normalized, 1) : -1;
  };
  const double q = vertex.clip[3] == 0 ? 0 : 1.0 / vertex.clip[3];
  vertex.window[3] = static_cast<float>(q);
  for (int c = 0; c < 3; ++c)
    vertex.window[c] = static_cast<float>(limited(vertex.clip[c] * q) * scale_[c] + centre_[c]);
  // The GPU finds a corner's depth in float, from the viewport transform as it is given it.
  if (placement_.inFloat) {
    const float normalized = vertex.clip[3] == 0 ? 0 : vertex.clip[2] / vertex.clip[3];
    vertex.window[2] = limited(normalized) * gpuDepthScale_ + gpuDepthCentre_;
  }
  if (gpuGrid_ && !clamps) placeOnGpuGrid(vertex);
}

/// The GPU finds a corner on its target's rows, which may run down the window, in float from its own viewport
/// transform, and snaps it there: a position halfway between two steps of the grid, or one that float rounds onto such
/// a place, goes the way that the GPU's own arithmetic sends it.
void ClipVolume::placeOnGpuGrid(SwVertex& vertex) const {
  const auto& [transform, target, runsDown] = *gpuGrid_;
  const auto snap = [](float pixels) {
    return std::llrint(GpuClamp(pixels, -kFarthestCorner, kFarthestCorner) * static_cast<float>(kGpuCornerSteps));
  };
  const float w = vertex.clip[3];
  const int64_t x = snap(vertex.clip[0] / w * transform[0] + transform[1]);
  const int64_t y = snap(vertex.clip[1] / w * transform[2] + transform[3]);
  const int64_t left = int64_t{target.x} * kGpuCornerSteps;
  const int64_t bottom = (runsDown ? int64_t{target.y} + target.height : int64_t{target.y}) * kGpuCornerSteps;
  vertex.window[0] = static_cast<float>(static_cast<double>(x - left) / kGpuCornerSteps);
  vertex.window[1] = static_cast<float>(static_cast<double>(runsDown ? bottom - y : y - bottom) / kGpuCornerSteps);
}

/// As the GPU's clipper, always from the inner end, so that two triangles cut their shared edge at the same place.
const SwVertex* ClipVolume::cutAsGpu(const std::vector<Vec4>& planes, unsigned index, const SwVertex& inner,
                                     const SwVertex& outer) {
  const Vec4& plane = planes[index];
  SwVertex& vertex = made_.emplace_back();
  float weight;
  if (byProcessor_ && index >= kFramePlanes) {
    weight = device::ProcessorPlaneWeight(device::ProcessorPlaneDistance(plane, inner.clip.data()),
                                          device::ProcessorPlaneDistance(plane, outer.clip.data()));
    vertex.clip = GpuMix(inner.clip, outer.clip, weight);
    device::KeepOnKeptSide(plane, vertex.clip.data(), inner.clip.data());
  } else if (IsFarOut(inner.clip) || IsFarOut(outer.clip)) {
    const double innerDistance = PreciseDistance(plane, inner.clip);
    const double across = innerDistance - PreciseDistance(plane, outer.clip);
    const double ratio = innerDistance / across;
    const double preciseWeight = ratio > 0 ? (ratio < 1 ? ratio : 1) : 0;
    vertex.clip = CutOnPlane(plane, inner.clip, outer.clip, preciseWeight, across);
    weight = static_cast<float>(preciseWeight);
  } else {
    const float innerDistance = GpuDistance(plane, inner.clip);
    weight = GpuClamp(innerDistance / (innerDistance - GpuDistance(plane, outer.clip)), 0, 1);
    vertex.clip = GpuMix(inner.clip, outer.clip, weight);
  }
  // A cut of the processor's path that rounding leaves a hair beyond the near or the far plane goes onto it.
  const bool processorCuts = &planes == &bandPlanes_ || &planes == &processorLinePlanes_;
  if (byProcessor_ && processorCuts && index < kDepthPlanes) {
    const float w = vertex.clip[3];
    vertex.clip[2] = index == kNearPlane ? std::max(vertex.clip[2], -w) : std::min(vertex.clip[2], w);
  }
  vertex.pointSize = inner.pointSize + (outer.pointSize - inner.pointSize) * weight;
  for (int i = 0; i < kVaryingCount; ++i) vertex.varyings[i] = GpuMix(inner.varyings[i], outer.varyings[i], weight);
  vertex.lineCoordinate = GpuMix(inner.lineCoordinate, outer.lineCoordinate, weight);
  vertex.clipCode = codeOf(exactPlanes_, vertex.clip);
  vertex.bandCode = codeOf(bandPlanes_, vertex.clip);
  project(vertex, false);
  return &vertex;
}

uint32_t ClipVolume::codeOf(const std::vector<Vec4>& planes, const Vec4& position) const {
  uint32_t code = 0;
  for (unsigned i = 0; i < planes.size(); ++i) code |= keeps(planes, i, position) ? 0 : 1u << i;
  return code;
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
  project(vertex, true);
  return &vertex;
}

bool ClipVolume::clipLine(const SwVertex*& from, const SwVertex*& to, bool whole) {
  if (!exactPlanes_.empty()) return clipLineAsGpu(from, to, whole);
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

/// Where the processor's vertex path placed the frame's vertices it cut lines at the view volume first, and the GPU
/// then cut what it was given there again. The two sets of planes are alike, and so are a vertex's codes for them.
bool ClipVolume::clipLineAsGpu(const SwVertex*& from, const SwVertex*& to, bool whole) {
  if ((from->clipCode | to->clipCode) & kUnusable) return false;
  made_.clear();
  if (byProcessor_ && !whole && !cutLine(processorLinePlanes_, &SwVertex::clipCode, from, to)) return false;
  return cutLine(exactPlanes_, &SwVertex::clipCode, from, to);
}

bool ClipVolume::cutLineAsProcessor(const SwVertex*& from, const SwVertex*& to) {
  if ((from->clipCode | to->clipCode) & kUnusable) return false;
  made_.clear();
  return cutLine(processorLinePlanes_, &SwVertex::clipCode, from, to);
}

void ClipVolume::placeCornersBy(const hw::ViewportRecord& viewport, bool runsDown) {
  gpuGrid_ = {hw::ComputeViewportTransform(viewport.viewport), viewport.viewRect, runsDown};
}

void ClipVolume::classifyQuadCorner(SwVertex& vertex) const {
  vertex.clipCode = std::ranges::all_of(vertex.clip, [](float value) { return std::isfinite(value); }) ? 0 : kUnusable;
  vertex.bandCode = vertex.clipCode | codeOf(quadPlanes_, vertex.clip);
  vertex.clipCode |= codeOf(exactPlanes_, vertex.clip);
  if (vertex.bandCode == 0) project(vertex, false);
}

std::span<const ClipVolume::Corner> ClipVolume::clipQuad(std::span<const Corner> corners) {
  made_.clear();
  return clipAsGpu(corners, quadPlanes_, &SwVertex::bandCode);
}

bool ClipVolume::cutEdge(const SwVertex*& from, const SwVertex*& to) {
  return !byProcessor_ || cutLine(exactPlanes_, &SwVertex::clipCode, from, to);
}

/// Plane by plane in their order, from the end that is kept. On the GPU a line that lies along a plane stays, whatever
/// rounding says; the processor's path drops it.
bool ClipVolume::cutLine(const std::vector<Vec4>& planes, uint32_t SwVertex::*code, const SwVertex*& from,
                         const SwVertex*& to) {
  const bool onGpu = &planes == &exactPlanes_;
  for (const unsigned plane : SetBits(from->*code | to->*code)) {
    const bool keepsFrom = keeps(planes, plane, from->clip);
    const bool keepsTo = keeps(planes, plane, to->clip);
    if (!keepsFrom && !keepsTo) {
      if (onGpu && LiesOn(planes[plane], from->clip) && LiesOn(planes[plane], to->clip)) continue;
      return false;
    }
    if (!keepsTo) to = cutAsGpu(planes, plane, *from, *to);
    if (!keepsFrom) from = cutAsGpu(planes, plane, *to, *from);
  }
  return true;
}

std::span<const ClipVolume::Corner> ClipVolume::clipPolygon(std::span<const Corner> corners, bool filled) {
  if (!bandPlanes_.empty()) {
    made_.clear();
    // The processor's path sends an outline that it cut as lines, which the GPU cuts one by one (`cutEdge`).
    if (filled || byProcessor_) return clipAsGpu(corners, bandPlanes_, &SwVertex::bandCode);
    return clipAsGpu(corners, exactPlanes_, &SwVertex::clipCode);
  }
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

bool ClipVolume::keeps(const std::vector<Vec4>& planes, unsigned index, const Vec4& position) const {
  if (byProcessor_ && index >= kFramePlanes)
    return !(device::ProcessorPlaneDistance(planes[index], position.data()) < 0);
  return GpuDistance(planes[index], position) >= 0;
}

std::span<const ClipVolume::Corner> ClipVolume::clipAsGpu(std::span<const Corner> corners,
                                                          const std::vector<Vec4>& planes, uint32_t SwVertex::*code) {
  uint32_t crossed = 0;
  for (const Corner& corner : corners) crossed |= corner.vertex->*code;
  if (crossed == 0) return corners;
  if (crossed & kUnusable) return {};

  // What an earlier cut left may be cut again.
  if (corners.data() != polygon_.data()) polygon_.assign(corners.begin(), corners.end());
  for (const unsigned plane : SetBits(crossed)) {
    scratch_.clear();
    for (size_t i = 0; i < polygon_.size(); ++i) {
      const Corner& from = polygon_[i];
      const Corner& to = polygon_[(i + 1) % polygon_.size()];
      const bool keepsFrom = keeps(planes, plane, from.vertex->clip);
      const bool keepsTo = keeps(planes, plane, to.vertex->clip);
      if (keepsFrom) scratch_.push_back(from);
      if (keepsFrom && !keepsTo)
        scratch_.push_back({cutAsGpu(planes, plane, *from.vertex, *to.vertex), true, false, from.inner});
      if (!keepsFrom && keepsTo)
        scratch_.push_back({cutAsGpu(planes, plane, *to.vertex, *from.vertex), from.edgeFlag, from.inner, from.inner});
    }
    std::swap(polygon_, scratch_);
  }
  return polygon_;
}

}  // namespace vek::swrast
