#include "swrast/raster/sw_rasteriser.h"

#include <algorithm>
#include <cmath>

#include "base/truncate.h"
#include "device/hw_context.h"
#include "device/state/render_state.h"

namespace vek::swrast {

using gl::Enable;
using gl::SizeRange;

namespace {

using Point = Rasteriser::Point;

/// The GPU's samplers place a texture coordinate on a grid of 256ths of a texel, rounding to the nearest.
constexpr float kTexelBias = 0.5f / 256;
constexpr uint8_t kCovered = 255;

Point PositionOf(const SwVertex* vertex) { return {vertex->window[0], vertex->window[1]}; }

int32_t FloorWithin(double value, int32_t low, int32_t high) {
  return value > low ? TruncateToInt32(std::floor(std::min<double>(value, high))) : low;
}

int32_t CeilWithin(double value, int32_t low, int32_t high) {
  return value > low ? TruncateToInt32(std::ceil(std::min<double>(value, high))) : low;
}

float Limited(float size, SizeRange range) { return size > range.min ? std::min(size, range.max) : range.min; }
int32_t WholeSize(float size, SizeRange range) { return static_cast<int32_t>(Limited(size, range) + 0.5f); }

/// Positive on the left of the way from `from` to `to`, and twice the area of the triangle with that point.
Plane EdgeFunction(Point from, Point to) { return {from.y - to.y, to.x - from.x, from.x * to.y - from.y * to.x}; }

int64_t FloorDiv(int64_t value, int64_t divisor) {
  const int64_t quotient = value / divisor;
  return quotient - (value % divisor != 0 && (value < 0) != (divisor < 0));
}

/// The texel of the emulation texture that a smooth point's or line's pixel meets, `offset` from the middle of the
/// `spanned` texels that run across the point or the line, in its sizes. The GPU takes the texel at a float
/// coordinate: rounded once where the coordinate comes scaled from its rasteriser, and twice where the coordinate
/// across the primitive is scaled after it is found.
int TexelAt(int spanned, double offset, bool roundedOnce) {
  const float at = (roundedOnce ? static_cast<float>((0.5 + offset) * spanned)
                                : static_cast<float>(0.5 + offset) * static_cast<float>(spanned)) +
                   kTexelBias;
  return static_cast<int>(std::floor(at));
}

/// The nearest texel of `size` to a coordinate, where the texture repeats, as the GPU's sampler finds it.
int RepeatedTexel(float coordinate, int size) {
  constexpr float kFarthest = 1 << 24;
  const float position = coordinate * static_cast<float>(size);
  const float clamped = position > -kFarthest ? (position < kFarthest ? position : kFarthest) : -kFarthest;
  const int texel = static_cast<int>(std::floor(clamped + kTexelBias));
  return (texel % size + size) % size;
}

Plane operator/(const Plane& plane, double divisor) {
  return {plane.dx / divisor, plane.dy / divisor, plane.atOrigin / divisor};
}

/// Counts the samples of an n by n grid in the pixel that `inside` accepts, and finds the middle of their bounding box.
template <class Inside>
FragmentSink::Coverage SampleCoverage(int32_t x, int32_t y, int n, Inside inside) {
  int count = 0;
  float left = 1, right = 0, bottom = 1, top = 0;
  for (int sample = 0; sample < n * n; ++sample) {
    const float u = (static_cast<float>(sample % n) + 0.5f) / static_cast<float>(n);
    const float v = (static_cast<float>(sample / n) + 0.5f) / static_cast<float>(n);
    if (!inside(x + double{u}, y + double{v})) continue;
    ++count;
    left = std::min(left, u), right = std::max(right, u);
    bottom = std::min(bottom, v), top = std::max(top, v);
  }
  return {static_cast<float>(count) / static_cast<float>(n * n), (left + right) / 2, (bottom + top) / 2};
}

/// How many fragments go to the sink together, and the blocks of rows and columns that a triangle is filled by.
constexpr size_t kGatheredFragments = 64;
constexpr int32_t kBlockRows = 4;
constexpr int32_t kBlockColumns = kGatheredFragments / kBlockRows;

}  // namespace

void Rasteriser::Gathered::add(int32_t x, int32_t y, FragmentSink::Coverage coverage) {
  placed_.push_back({x, y, coverage});
  if (placed_.size() == kGatheredFragments) flush();
}

void Rasteriser::Gathered::keepTogether(size_t count) {
  if (placed_.size() + count > kGatheredFragments) flush();
}

void Rasteriser::Gathered::flush() {
  if (!placed_.empty()) sink_.fragments(values_, placed_);
  placed_.clear();
}

Rasteriser::Rasteriser(const gl::GLStateRecord& state, PixelBounds bounds, FragmentSink& sink)
    : state_(state), bounds_(bounds), triangleBounds_(bounds), sink_(sink) {
  const GpuPlacement placement = DrawnFramesPlacement();
  cornerSteps_ = placement.cornerSteps;
  generatedCoordinates_ = state.links.hw && state.links.hw->caps().generatesPatternCoordinates;
  derivatives_ = state.links.hw && state.links.hw->caps().fragmentDerivatives;
  if (placement.guardBand > 0) {
    const context::WindowRect& viewport = state.transform.appliedViewport;
    const auto within = [](int64_t value, int32_t low, int32_t high) {
      return static_cast<int32_t>(std::clamp<int64_t>(value, low, std::max(low, high)));
    };
    triangleBounds_.left = within(viewport.x, bounds.left, bounds.right);
    triangleBounds_.right = within(int64_t{viewport.x} + viewport.width, triangleBounds_.left, bounds.right);
    triangleBounds_.bottom = within(viewport.y, bounds.bottom, bounds.top);
    triangleBounds_.top = within(int64_t{viewport.y} + viewport.height, triangleBounds_.bottom, bounds.top);
  }
}

template <class Visit>
void Rasteriser::forEachPixel(const PixelBounds& bounds, double left, double bottom, double right, double top,
                              Visit visit) {
  const int32_t xEnd = FloorWithin(right + 1, bounds.left, bounds.right);
  const int32_t yEnd = FloorWithin(top + 1, bounds.bottom, bounds.top);
  for (int32_t y = FloorWithin(bottom, bounds.bottom, bounds.top); y < yEnd; ++y) {
    for (int32_t x = FloorWithin(left, bounds.left, bounds.right); x < xEnd; ++x) visit(x, y);
  }
}

float Rasteriser::smoothSize(float size, SizeRange range) const {
  const float step = state_.limits.sizeGranularity;
  return Limited(std::floor(size / step + 0.5f) * step, range);
}

void Rasteriser::point(const SwVertex& vertex, const Shading& shading) {
  const bool smooth = state_.appliedEnables[Enable::PointSmooth] && !state_.appliedEnables[Enable::PointSprite];
  const Interpolation values = Interpolation::Constant(vertex, shading);
  if (smooth && cornerSteps_ != 0) {
    if (const std::optional<float> size = state_.auxTexture.smoothPointSize()) return gpuSmoothPoint(values, *size);
  }
  smooth ? smoothPoint(values) : squarePoint(values);
}

/// An aliased point is a square of a whole number of pixels; a sprite covers the pixels whose centres lie in a square
/// of exactly its size. Either way the right and the top edge belong to the square.
void Rasteriser::squarePoint(Interpolation values) {
  const Point centre = PositionOf(values.vertices[0]);
  const bool sprite = state_.appliedEnables[Enable::PointSprite];
  const float ownSize = values.vertices[0]->pointSize;
  const SizeRange range = state_.limits.aliasedPointSizeRange;
  const double size = sprite ? Limited(ownSize, range) : WholeSize(ownSize, range);
  double left = std::floor(centre.x - size / 2 + 0.5), right = std::floor(centre.x + size / 2 - 0.5);
  double bottom = std::floor(centre.y - size / 2 + 0.5), top = std::floor(centre.y + size / 2 - 0.5);
  if (cornerSteps_ != 0) {
    const GpuSquare square = gpuSquare(centre, size);
    left = square.left, right = square.right, bottom = square.bottom, top = square.top;
  }
  if (sprite) {
    const bool upwards = state_.raster.applied.pointSpriteOrigin == GL_LOWER_LEFT;
    const double up = upwards ? 1 : -1;
    values.spriteCoordinate = {Plane{1, 0, size / 2 - centre.x} / size, Plane{0, up, size / 2 - up * centre.y} / size};
  }
  Gathered fragments(*this, values);
  forEachPixel(bounds_, left, bottom, right, top, [&](int32_t x, int32_t y) { fragments.add(x, y); });
}

/// In a GPU's frame the centre lies on the corner grid, and the square holds the pixel centres on its right and its
/// upper edge, not those on its left and its lower one.
Rasteriser::GpuSquare Rasteriser::gpuSquare(Point centre, double size) const {
  const int64_t steps = cornerSteps_;
  GpuSquare square{.x = std::llrint(centre.x * steps),
                   .y = std::llrint(centre.y * steps),
                   .half = std::llrint(size / 2 * static_cast<double>(steps))};
  // The first pixel whose centre lies beyond a place on the grid.
  const auto first = [&](int64_t at) { return static_cast<double>(FloorDiv(at + 1 - steps / 2 + steps - 1, steps)); };
  square.left = first(square.x - square.half), square.right = first(square.x + square.half) - 1;
  square.bottom = first(square.y - square.half), square.top = first(square.y + square.half) - 1;
  return square;
}

/// Whether a smooth point's disc runs up the window from its first row. Where the GPU's rasteriser gives the
/// coordinates, the disc's rows follow the target's. Elsewhere the GPU starts the disc at the top of a target whose
/// rows run down where its coordinates reach 1, and at the top of one whose rows run up where they stop short of 1.
bool Rasteriser::discRunsUp(const gl::AuxTextureKey& disc) const {
  const device::HwRenderState* target = state_.links.renderState;
  const bool topDown = !target || !target->framebuffer() || target->drawsTopDown();
  if (generatedCoordinates_) return !topDown;
  const bool reachesOne = 2 * disc.pointRadius >= disc.height();
  return reachesOne != topDown;
}

/// The GPU draws a smooth point as a square of the size it is given with its soft edges, and keeps the pixels for
/// which the texel of the point's disc that lies there holds some coverage.
void Rasteriser::gpuSmoothPoint(const Interpolation& values, float size) {
  const GpuSquare square = gpuSquare(PositionOf(values.vertices[0]), size);
  if (square.half <= 0) return;
  const gl::AuxTextureKey disc = state_.auxTexture.smoothPointKey();
  const auto texel = [&](int32_t pixel, int64_t centre, int64_t direction) {
    const int64_t from = (int64_t{pixel} * cornerSteps_ + cornerSteps_ / 2 - centre) * direction;
    // A pixel centre on the square's right or upper edge meets the texel past the disc, which the texture repeats.
    const int texel = TexelAt(2 * disc.pointRadius, static_cast<double>(from) / static_cast<double>(2 * square.half),
                              generatedCoordinates_);
    return ((texel % disc.width()) + disc.width()) % disc.width();
  };
  const int64_t up = discRunsUp(disc) ? 1 : -1;
  Gathered fragments(*this, values);
  forEachPixel(bounds_, square.left, square.bottom, square.right, square.top, [&](int32_t x, int32_t y) {
    if (disc.pointRadius == 0) return fragments.add(x, y);
    const uint8_t covered = gl::SmoothPointTexel(disc, texel(x, square.x, 1), texel(y, square.y, up));
    if (covered > 0) fragments.add(x, y, {static_cast<float>(covered) / kCovered});
  });
}

void Rasteriser::smoothPoint(const Interpolation& values) {
  const Point centre = PositionOf(values.vertices[0]);
  const double radius = smoothSize(values.vertices[0]->pointSize, state_.limits.smoothPointSizeRange) / 2;
  Gathered fragments(*this, values);
  forEachPixel(bounds_, centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius,
               [&](int32_t x, int32_t y) {
                 const auto coverage = SampleCoverage(
                     x, y, 4, [&](double u, double v) { return std::hypot(u - centre.x, v - centre.y) <= radius; });
                 if (coverage.amount > 0) fragments.add(x, y, coverage);
               });
}

bool Rasteriser::lineStippleShows(int64_t position) const {
  const context::LineStipple& stipple = state_.raster.applied.lineStipple;
  return !state_.appliedEnables[Enable::LineStipple] || (stipple.pattern >> (position / stipple.repeat & 15) & 1);
}

void Rasteriser::line(const SwVertex& from, const SwVertex& to, const Shading& shading) {
  const Point a = PositionOf(&from), b = PositionOf(&to);
  const double dx = b.x - a.x, dy = b.y - a.y;
  if (dx == 0 && dy == 0) return;

  // An aliased line's values change along its major axis alone.
  const bool smooth = state_.appliedEnables[Enable::LineSmooth];
  if (cornerSteps_ != 0) return gpuLine(from, to, shading);
  const Point along = smooth ? Point{dx, dy} : std::abs(dx) > std::abs(dy) ? Point{dx, 0} : Point{0, dy};
  const Plane share = Plane{along.x, along.y, -along.x * a.x - along.y * a.y} / (along.x * dx + along.y * dy);
  const Interpolation values = {{&from, &to, &to}, shading, {share}};
  smooth ? smoothLine(values) : aliasedLine(values);
}

void Rasteriser::aliasedLine(const Interpolation& values) {
  Point a = PositionOf(values.vertices[0]), b = PositionOf(values.vertices[1]);
  const bool steep = !(std::abs(b.x - a.x) > std::abs(b.y - a.y));
  if (steep) a = {a.y, a.x}, b = {b.y, b.x};
  const int direction = b.x > a.x ? 1 : -1;
  const double slope = (b.y - a.y) / (b.x - a.x);
  const int32_t width = WholeSize(state_.raster.applied.lineWidth, state_.limits.aliasedLineWidthRange);

  // The first pixel from a point on whose diamond the line still has to leave.
  const auto firstPixel = [direction](Point p) {
    const double column = std::floor(p.x);
    const bool hasLeft = direction * (p.x - column - 0.5) + std::abs(p.y - std::floor(p.y) - 0.5) > 0.5;
    return TruncateToInt64(column) + (hasLeft ? direction : 0);
  };
  const int64_t end = firstPixel(b);
  Gathered fragments(*this, values);
  for (int64_t major = firstPixel(a); (end - major) * direction > 0; major += direction) {
    if (!lineStippleShows(stipplePosition_++)) continue;
    // The rows (columns of a steep line) whose middles lie within half the width; a middle on the upper border is
    // left out, since GL moves a line that runs along a pixel border a little down and to the left.
    const int64_t lowest =
        TruncateToInt64(std::ceil(a.y + (static_cast<double>(major) + 0.5 - a.x) * slope - (width + 1) / 2.0));
    for (int64_t minor = lowest; minor < lowest + width; ++minor) {
      const int64_t x = steep ? minor : major, y = steep ? major : minor;
      if (bounds_.contains(x, y)) fragments.add(static_cast<int32_t>(x), static_cast<int32_t>(y));
    }
  }
}

/// In a GPU's frame a line covers what the GPU's covers: its ends on the corner grid, the pixels whose centres lie from
/// its start up to, not at, its end along its major axis, and within half its width across, the lower row or the left
/// column where a centre lies on the border. The GPU draws a smooth line so, as wide as it is given with its soft
/// edges, and takes each pixel's coverage from the texel of the line's profile that lies across it there.
void Rasteriser::gpuLine(const SwVertex& from, const SwVertex& to, const Shading& shading) {
  const auto snap = [this](float value) { return std::llrint(double{value} * cornerSteps_); };
  const int64_t ax = snap(from.window[0]), ay = snap(from.window[1]);
  const int64_t dx = snap(to.window[0]) - ax, dy = snap(to.window[1]) - ay;
  if (dx == 0 && dy == 0) return;
  const bool xMajor = std::abs(dx) >= std::abs(dy);
  const bool smooth = state_.appliedEnables[Enable::LineSmooth];
  const gl::AuxTextureKey profile = state_.auxTexture.smoothLineKey();
  const int32_t width = smooth ? static_cast<int32_t>(state_.auxTexture.drawnLineWidth())
                               : WholeSize(state_.raster.applied.lineWidth, state_.limits.aliasedLineWidthRange);
  const int64_t half = std::llrint(width / 2.0 * cornerSteps_);
  if (half == 0) return;

  const double steps = cornerSteps_;
  const Point a{static_cast<double>(ax) / steps, static_cast<double>(ay) / steps};
  const Point along = xMajor ? Point{static_cast<double>(dx) / steps, 0} : Point{0, static_cast<double>(dy) / steps};
  const double lengthSquared = along.x * along.x + along.y * along.y;
  const Plane share = Plane{along.x, along.y, -along.x * a.x - along.y * a.y} / lengthSquared;
  const Interpolation values = {{&from, &to, &to}, shading, {share}};

  // Along the major axis m, across it n; a pixel centre lies at (i + 1/2) steps of the grid.
  const int64_t major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
  const int64_t start = xMajor ? ax : ay, across = xMajor ? ay : ax;
  const int64_t direction = major > 0 ? 1 : -1, span = std::abs(major);
  // Which way across the line its profile runs from its first texel to its last.
  const int64_t side = xMajor ? direction : -direction;
  const float acrossScale = smooth ? trueWidthScale(dx, dy) : 0;
  const int64_t centre = cornerSteps_ / 2;
  // The first and the last whole pixel whose centre lies in [start, start + major), or in (start + major, start].
  const auto firstAtOrAfter = [&](int64_t at) { return FloorDiv(at - centre + cornerSteps_ - 1, cornerSteps_); };
  const int64_t from0 = direction > 0 ? firstAtOrAfter(start) : firstAtOrAfter(start + major + 1);
  const int64_t to0 = direction > 0 ? firstAtOrAfter(start + major) : firstAtOrAfter(start + 1);
  Gathered fragments(*this, values);
  for (int64_t step = 0; step < to0 - from0; ++step) {
    const int64_t m = direction > 0 ? from0 + step : to0 - 1 - step;
    if (!lineStippleShows(stipplePosition_++)) continue;
    const int64_t pm = m * cornerSteps_ + centre;
    // Across the line at this centre: span * (n - line) lies in [-half * span, half * span).
    const int64_t offset = minor * (pm - start) * direction;
    const int64_t lowest =
        FloorDiv(across * span + offset - half * span - centre * span + span * cornerSteps_ - 1, span * cornerSteps_);
    for (int64_t n = lowest;; ++n) {
      const int64_t pn = n * cornerSteps_ + centre;
      const int64_t distance = span * (pn - across) - offset;
      if (distance < -half * span) continue;
      if (distance >= half * span) break;
      const int64_t x = xMajor ? m : n, y = xMajor ? n : m;
      if (!bounds_.contains(x, y)) continue;
      const uint8_t covered =
          smooth ? coverageAcross(profile, static_cast<double>(distance * side) / (2.0 * span * half), acrossScale)
                 : kCovered;
      // The GPU leaves out a fragment that meets a texel past the profile.
      if (covered == 0) continue;
      fragments.add(static_cast<int32_t>(x), static_cast<int32_t>(y), {static_cast<float>(covered) / kCovered});
    }
  }
}

/// The emulation's shader moves the coordinate across a smooth line about its middle by the width that the GPU draws
/// over the width that it is given and, where the GPU's fragment programs can find how the coordinate changes along
/// the window's x and y, by the cosine of the line's angle to its major axis; this is what it moves it by, less 1, as
/// the GPU finds it.
float Rasteriser::trueWidthScale(int64_t dx, int64_t dy) const {
  float cosine = 1;
  if (derivatives_) {
    const int64_t smaller = std::min(std::abs(dx), std::abs(dy)), larger = std::max(std::abs(dx), std::abs(dy));
    const float tangent = static_cast<float>(smaller) * (1 / static_cast<float>(larger));
    cosine = 1 / std::sqrt(tangent * tangent + 1);
  }
  return cosine * state_.auxTexture.smoothLineWidthFactor() - 1;
}

/// `offset` is the pixel's place across the width that the GPU draws, from -1/2 to 1/2; `acrossScale` moves it as
/// `trueWidthScale` says. A texel past the profile, which the texture repeats, holds no coverage.
uint8_t Rasteriser::coverageAcross(const gl::AuxTextureKey& profile, double offset, float acrossScale) const {
  if (profile.lineRadius == 0) return kCovered;
  const float at = static_cast<float>(offset) + 0.5f;
  const float moved = at + (at - 0.5f) * acrossScale;
  if (derivatives_) {
    // The fragment program leaves out what lies past the profile, and takes the rest from its near half.
    const float inside = 0.5f - std::abs(moved - 0.5f);
    if (inside < 0) return 0;
    return gl::SmoothLineTexel(profile, TexelAt(2 * profile.lineRadius, static_cast<double>(inside) - 0.5, false));
  }
  const int texel = TexelAt(2 * profile.lineRadius, static_cast<double>(moved) - 0.5, false);
  return gl::SmoothLineTexel(profile, ((texel % profile.width()) + profile.width()) % profile.width());
}

void Rasteriser::smoothLine(const Interpolation& values) {
  const Point a = PositionOf(values.vertices[0]), b = PositionOf(values.vertices[1]);
  const double length = std::hypot(b.x - a.x, b.y - a.y);
  const double reach = smoothSize(state_.raster.applied.lineWidth, state_.limits.smoothLineWidthRange) / 2 + 0.5;
  const Plane across = EdgeFunction(a, b) / length;
  const auto ramp = [](double distance) { return std::clamp(distance, 0.0, 1.0); };

  const double margin = reach + 1;
  Gathered fragments(*this, values);
  forEachPixel(
      bounds_, std::min(a.x, b.x) - margin, std::min(a.y, b.y) - margin, std::max(a.x, b.x) + margin,
      std::max(a.y, b.y) + margin, [&](int32_t x, int32_t y) {
        const double t = values.shares[0].at(x + 0.5, y + 0.5) * length;
        double coverage = ramp(reach - std::abs(across.at(x + 0.5, y + 0.5))) * ramp(std::min(t, length - t) + 0.5);
        if (coverage == 0) return;

        const double position = static_cast<double>(stipplePosition_) + std::max(std::min(t, length - 0.5) - 0.5, 0.0);
        const int64_t whole = TruncateToInt64(position);
        coverage *=
            std::lerp(lineStippleShows(whole), lineStippleShows(whole + 1), position - static_cast<double>(whole));
        if (coverage > 0) fragments.add(x, y, {static_cast<float>(coverage)});
      });
  stipplePosition_ += TruncateToInt64(std::ceil(length));
}

Point Rasteriser::cornerOf(const SwVertex* vertex) const {
  const Point at = PositionOf(vertex);
  if (cornerSteps_ == 0) return at;
  const double steps = cornerSteps_;
  return {std::nearbyint(at.x * steps) / steps, std::nearbyint(at.y * steps) / steps};
}

void Rasteriser::triangle(const SwVertex& a, const SwVertex& b, const SwVertex& c, const Shading& shading) {
  const Point p = cornerOf(&a), q = cornerOf(&b), r = cornerOf(&c);
  const double area = EdgeFunction(p, q).at(r.x, r.y);
  if (area == 0) return;
  const Interpolation values = {{&a, &b, &c}, shading, {EdgeFunction(r, p) / area, EdgeFunction(p, q) / area}};
  if (shading.lineQuad) return lineQuadTriangle(values);
  if (state_.appliedEnables[Enable::PolygonSmooth]) return smoothTriangle(values);
  fillTriangle(values, [this](Gathered& fragments, int32_t x, int32_t y) { polygonFragment(fragments, x, y); });
}

void Rasteriser::polygonFragment(Gathered& fragments, int32_t x, int32_t y, FragmentSink::Coverage coverage) {
  const uint8_t stipple = state_.raster.polygonStipple[(y & 31) * 4 + (x & 31) / 8];
  if (!state_.appliedEnables[Enable::PolygonStipple] || (stipple & 0x80 >> (x & 7))) fragments.add(x, y, coverage);
}

/// A pixel centre on a left or a lower edge is outside, one on a right or an upper edge inside. Every edge is followed
/// from its lower end, so two triangles agree on the one they share. Rows go a few at a time, a block of columns at a
/// time, so that the pixel above a fragment is often shaded with it.
template <class Keep>
void Rasteriser::fillTriangle(const Interpolation& values, Keep keep) {
  std::array<Point, 3> corners;
  std::ranges::transform(values.vertices, corners.begin(), [this](const SwVertex* vertex) { return cornerOf(vertex); });
  std::ranges::sort(corners, {}, &Point::y);
  const Point &low = corners[0], &middle = corners[1], &high = corners[2];

  const int32_t bottom = FloorWithin(low.y + 0.5, triangleBounds_.bottom, triangleBounds_.top);
  const int32_t top = FloorWithin(high.y + 0.5, triangleBounds_.bottom, triangleBounds_.top);
  // The GPU keeps a pixel centre on a left edge and leaves one on a right edge, where the software renderer's own
  // frames do the other way round. Corners on the grid make an edge that meets a centre meet it exactly.
  const bool keepsLeft = cornerSteps_ != 0;
  const auto span = [&](int32_t y) -> std::pair<int32_t, int32_t> {
    if (y < bottom || y >= top) return {0, 0};
    const auto column = [&](Point from, Point to) {
      const double x = from.x + (y + 0.5 - from.y) * (to.x - from.x) / (to.y - from.y);
      return keepsLeft ? CeilWithin(x - 0.5, triangleBounds_.left, triangleBounds_.right)
                       : FloorWithin(x + 0.5, triangleBounds_.left, triangleBounds_.right);
    };
    const int32_t longEdge = column(low, high);
    const int32_t shortEdge = y + 0.5 <= middle.y ? column(low, middle) : column(middle, high);
    return std::minmax(longEdge, shortEdge);
  };
  Gathered fragments(*this, values);
  for (int32_t y = bottom - (bottom & (kBlockRows - 1)); y < top; y += kBlockRows) {
    std::array<std::pair<int32_t, int32_t>, kBlockRows> rows;
    int32_t left = INT32_MAX, right = INT32_MIN;
    for (int32_t row = 0; row < kBlockRows; ++row) {
      rows[row] = span(y + row);
      if (rows[row].first >= rows[row].second) continue;
      left = std::min(left, rows[row].first);
      right = std::max(right, rows[row].second);
    }
    for (int32_t block = left; block < right; block += kBlockColumns) {
      const int32_t end = block + std::min(kBlockColumns, right - block);
      fragments.keepTogether(kBlockRows * static_cast<size_t>(end - block));
      for (int32_t row = 0; row < kBlockRows; ++row) {
        for (int32_t x = std::max(rows[row].first, block); x < std::min(rows[row].second, end); ++x)
          keep(fragments, x, y + row);
      }
    }
  }
}

/// The GPU fills a triangle of a wide line's quad as any other, and its fragment program then reads the line's texture
/// at the coordinates along and across the line that the GPU interpolates in float with the perspective of the
/// corners: it keeps the pixels whose texel holds some coverage, and takes that coverage.
void Rasteriser::lineQuadTriangle(const Interpolation& values) {
  const gl::AuxTextureKey slice = state_.auxTexture.lineKey();
  const int width = slice.width(), height = slice.height();
  // Across the line, the program scales the coordinate to the texels that the line takes of the slice's width.
  const float across = static_cast<float>(2 * slice.lineRadius) / static_cast<float>(width);
  const SwVertex &a = *values.vertices[0], &b = *values.vertices[1], &c = *values.vertices[2];
  const float wA = a.clip[3], wB = b.clip[3], wC = c.clip[3];
  std::array<float, 2> toB, toC;
  for (size_t k = 0; k < 2; ++k) {
    toB[k] = b.lineCoordinate[k] - a.lineCoordinate[k];
    toC[k] = c.lineCoordinate[k] - a.lineCoordinate[k];
  }
  fillTriangle(values, [&](Gathered& fragments, int32_t x, int32_t y) {
    const auto shareB = static_cast<float>(values.shares[0].at(x + 0.5, y + 0.5));
    const auto shareC = static_cast<float>(values.shares[1].at(x + 0.5, y + 0.5));
    const float overB = shareB / wB, overC = shareC / wC;
    const float w = 1 / ((1 - shareB - shareC) / wA + overB + overC);
    const float weightB = overB * w, weightC = overC * w;
    const auto at = [&](size_t k) { return a.lineCoordinate[k] + (weightB * toB[k] + weightC * toC[k]); };
    const uint8_t covered =
        gl::LineSliceTexel(slice, RepeatedTexel(at(1) * across, width), RepeatedTexel(at(0), height));
    if (covered > 0) fragments.add(x, y, {static_cast<float>(covered) / kCovered});
  });
}

void Rasteriser::smoothTriangle(const Interpolation& values) {
  const double steps = std::max(state_.limits.subPixelPrecision, 1);
  std::array<Point, 3> corners;
  for (int i = 0; i < 3; ++i) {
    const Point p = PositionOf(values.vertices[i]);
    corners[i] = {std::round(p.x * steps) / steps, std::round(p.y * steps) / steps};
  }
  // With its ends in order, an edge has the same function in both its triangles, and no sample counts twice.
  std::ranges::sort(corners, {}, [](Point p) { return std::pair(p.y, p.x); });
  const auto [low, middle, high] = corners;
  const Plane edges[] = {EdgeFunction(low, middle), EdgeFunction(middle, high), EdgeFunction(low, high)};
  const double area = edges[0].at(high.x, high.y);
  if (area == 0) return;

  const bool positive = area > 0;
  const auto inside = [&](double x, double y) {
    return (edges[0].at(x, y) > 0) == positive && (edges[1].at(x, y) > 0) == positive &&
           (edges[2].at(x, y) > 0) != positive;
  };
  const int grid = state_.hints.polygonSmooth == GL_NICEST ? 8 : 4;
  const auto [left, right] = std::minmax({low.x, middle.x, high.x});
  Gathered fragments(*this, values);
  forEachPixel(triangleBounds_, left, low.y, right, high.y, [&](int32_t x, int32_t y) {
    const auto crosses = [&](const Plane& edge) {
      return 2 * std::abs(edge.at(x + 0.5, y + 0.5)) < std::abs(edge.dx) + std::abs(edge.dy);
    };
    const auto coverage = SampleCoverage(x, y, std::ranges::any_of(edges, crosses) ? grid : 1, inside);
    if (coverage.amount > 0) polygonFragment(fragments, x, y, coverage);
  });
}

}  // namespace vek::swrast
