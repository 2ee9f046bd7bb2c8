#include "gpu/pipeline/clipper.h"

#include <array>
#include <cmath>
#include <utility>

namespace vek::gpu {
namespace {

/// How far from the viewport's centre, in pixels, a triangle may reach.
constexpr float kGuardBand = 16384;

bool IsFinite(const Vertex& vertex) { return std::isfinite(Dot(vertex.position, Splat(0.25f))); }

/// Beyond this an edge's crossing is found in double precision: in floats the weight alone can move the cut by pixels
/// (from a million out, a line would start two pixels inside the viewport).
constexpr float kFarCoordinate = 65536;

bool IsFarOut(Float4 position) {
  for (unsigned i = 0; i < 4; ++i) {
    if (!(std::abs(position[i]) < kFarCoordinate)) return true;
  }
  return false;
}

double PreciseDot(Float4 a, Float4 b) {
  return (double{a[0]} * b[0] + double{a[1]} * b[1]) + (double{a[2]} * b[2] + double{a[3]} * b[3]);
}

double WeightOnEdge(double ratio) { return ratio > 0 ? (ratio < 1 ? ratio : 1) : 0; }

double PreciseDot(Float4 a, const std::array<double, 4>& b) {
  return (a[0] * b[0] + a[1] * b[1]) + (a[2] * b[2] + a[3] * b[3]);
}

/// A line along a plane belongs to the volume that the plane bounds, but rounding may have put the ends that a cut made
/// there a little outside it.
bool LiesOn(Float4 plane, Float4 position) {
  float size = 0;
  for (unsigned i = 0; i < 4; ++i) size += std::abs(plane[i] * position[i]);
  return std::abs(Dot(plane, position)) <= size * 0x1p-20f;
}

}  // namespace

Clipper::Clipper(const DrawState& state) : varyingCount_(state.inputs.varyingCount) {
  const RasterState& raster = state.raster;
  for (int axis : {2, 0, 1}) {
    for (float side : {1.0f, -1.0f}) {
      Float4 plane{0, 0, 0, 1};
      plane[axis] = side;
      exact_[planeCount_] = plane;
      if (axis != 2) plane[3] = Clamp(kGuardBand / std::abs(raster.viewportScale[axis]), 1, kGuardBand);
      wide_[planeCount_++] = plane;
    }
  }
  for (unsigned i : SetBits(raster.userPlaneMask & LowMask(kUserPlanes))) {
    exact_[planeCount_] = wide_[planeCount_] = raster.userPlanes[i];
    ++planeCount_;
  }
}

uint32_t Clipper::outside(const Planes& planes, const Vertex& vertex) const {
  uint32_t mask = 0;
  for (unsigned i = 0; i < planeCount_; ++i) mask |= uint32_t{!(Dot(planes[i], vertex.position) >= 0)} << i;
  return mask;
}

/// Always from the inner end, so that two triangles cut their shared edge at the same place.
const Vertex* Clipper::cut(Float4 plane, const Vertex& inner, const Vertex& outer) {
  Vertex& vertex = made_[madeCount_++ % made_.size()];
  float weight;
  if (IsFarOut(inner.position) || IsFarOut(outer.position)) {
    const double innerDistance = PreciseDot(plane, inner.position);
    const double across = innerDistance - PreciseDot(plane, outer.position);
    const double preciseWeight = WeightOnEdge(innerDistance / across);
    // With ends some 1e17 apart the weight cannot place the cut within the window: a step along the edge by what is
    // left of the distance to the plane puts it there.
    std::array<double, 4> position;
    for (unsigned i = 0; i < 4; ++i)
      position[i] = inner.position[i] + (double{outer.position[i]} - inner.position[i]) * preciseWeight;
    if (const double step = PreciseDot(plane, position) / across; preciseWeight > 0 && preciseWeight < 1) {
      for (unsigned i = 0; i < 4; ++i) position[i] += (double{outer.position[i]} - inner.position[i]) * step;
    }
    for (unsigned i = 0; i < 4; ++i) vertex.position[i] = static_cast<float>(position[i]);
    weight = static_cast<float>(preciseWeight);
  } else {
    const float innerDistance = Dot(plane, inner.position);
    weight = Clamp(innerDistance / (innerDistance - Dot(plane, outer.position)), 0, 1);
    vertex.position = Mix(inner.position, outer.position, weight);
  }
  for (unsigned i = 0; i < varyingCount_; ++i) vertex.varyings[i] = Mix(inner.varyings[i], outer.varyings[i], weight);
  return &vertex;
}

bool Clipper::keepsPoint(const Vertex& vertex) const { return IsFinite(vertex) && outside(exact_, vertex) == 0; }

std::optional<Clipper::Line> Clipper::clipLine(const Vertex& from, const Vertex& to) {
  if (!IsFinite(from) || !IsFinite(to)) return std::nullopt;
  madeCount_ = 0;
  // The ends stay apart rather than in a `Line`, which would be stored one pointer at a time and read back whole.
  const Vertex* first = &from;
  const Vertex* second = &to;
  for (unsigned i : SetBits(outside(exact_, from) | outside(exact_, to))) {
    const bool keepsFirst = Dot(exact_[i], first->position) >= 0;
    const bool keepsSecond = Dot(exact_[i], second->position) >= 0;
    if (!keepsFirst && !keepsSecond) {
      if (LiesOn(exact_[i], first->position) && LiesOn(exact_[i], second->position)) continue;
      return std::nullopt;
    }
    if (keepsFirst && !keepsSecond) second = cut(exact_[i], *first, *second);
    if (!keepsFirst && keepsSecond) first = cut(exact_[i], *second, *first);
  }
  return Line{first, second};
}

std::span<const Vertex* const> Clipper::clipTriangle(const Vertex& a, const Vertex& b, const Vertex& c) {
  if (!IsFinite(a) || !IsFinite(b) || !IsFinite(c)) return {};
  madeCount_ = 0;
  polygon_ = {&a, &b, &c};
  size_t count = 3;
  for (unsigned i : SetBits(outside(wide_, a) | outside(wide_, b) | outside(wide_, c))) {
    const auto before = polygon_;
    const size_t corners = std::exchange(count, 0);
    const auto keep = [&](const Vertex* vertex) {
      if (count < polygon_.size()) polygon_[count++] = vertex;
    };
    for (size_t k = 0; k < corners; ++k) {
      const Vertex& here = *before[k];
      const Vertex& next = *before[(k + 1) % corners];
      const bool keepsHere = Dot(wide_[i], here.position) >= 0;
      if (keepsHere) keep(&here);
      if (keepsHere != (Dot(wide_[i], next.position) >= 0))
        keep(keepsHere ? cut(wide_[i], here, next) : cut(wide_[i], next, here));
    }
  }
  return std::span(polygon_).first(count);
}

std::span<const Clipper::OutlineCorner> Clipper::clipOutline(const Vertex& a, const Vertex& b, const Vertex& c) {
  const uint32_t crossed = outside(exact_, a) | outside(exact_, b) | outside(exact_, c);
  if (crossed == 0 || !IsFinite(a) || !IsFinite(b) || !IsFinite(c)) return {};
  madeCount_ = 0;
  outline_[0] = {&a, 0, -1};
  outline_[1] = {&b, 1, -1};
  outline_[2] = {&c, 2, -1};
  size_t count = 3;
  for (unsigned i : SetBits(crossed)) {
    const auto before = outline_;
    const size_t corners = std::exchange(count, 0);
    const auto keep = [&](const OutlineCorner& corner) {
      if (count < outline_.size()) outline_[count++] = corner;
    };
    for (size_t k = 0; k < corners; ++k) {
      const OutlineCorner& here = before[k];
      const OutlineCorner& next = before[(k + 1) % corners];
      const bool keepsHere = Dot(exact_[i], here.vertex->position) >= 0;
      if (keepsHere) keep(here);
      if (keepsHere == (Dot(exact_[i], next.vertex->position) >= 0)) continue;
      // Leaving the kept side starts an edge along the plane; coming back goes on along the edge that was cut.
      if (keepsHere)
        keep({cut(exact_[i], *here.vertex, *next.vertex), -1, here.edge});
      else
        keep({cut(exact_[i], *next.vertex, *here.vertex), here.edge, here.edge});
    }
  }
  return std::span(outline_).first(count);
}

}  // namespace vek::gpu
