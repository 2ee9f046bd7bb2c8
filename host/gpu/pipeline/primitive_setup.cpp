#include "gpu/pipeline/primitive_setup.h"

#include <algorithm>
#include <cmath>

namespace vek::gpu {
namespace {

/// Keeps the products of two coordinates inside 64 bits, whatever the registers hold.
constexpr float kCoordinateLimit = 1 << 20;

int64_t Snap(float pixels) { return std::llrint(Clamp(pixels, -kCoordinateLimit, kCoordinateLimit) * kSubpixels); }
double InPixels(int64_t subpixels) { return static_cast<double>(subpixels) / kSubpixels; }

/// The first pixel whose centre lies at or beyond a place.
int FirstCentreFrom(int64_t subpixels) { return static_cast<int>((subpixels + kSubpixels / 2 - 1) >> 8); }

/// How many pixels a line takes along its major axis between two places on it: it keeps the centre at its start and
/// leaves the one at its end to the line after it.
int64_t CentresFrom(int64_t start, int64_t end) {
  return start <= end ? FirstCentreFrom(end) - FirstCentreFrom(start)
                      : FirstCentreFrom(start + 1) - FirstCentreFrom(end + 1);
}

/// The half-plane through (x, y) whose inner side the normal points to.
Edge EdgeThrough(int64_t x, int64_t y, int64_t normalX, int64_t normalY, bool inclusive) {
  return {normalX, normalY, -normalX * x - normalY * y - (inclusive ? 0 : 1)};
}

Plane Ramp(int64_t x, int64_t y, double value, double perX, double perY) {
  return {value - perX * InPixels(x) - perY * InPixels(y), perX, perY};
}

int64_t FloorDiv(int64_t value, int64_t divisor) {
  const int64_t quotient = value / divisor;
  return quotient - (value % divisor != 0 && (value < 0) != (divisor < 0));
}

/// Narrows [from, to) to the pixels whose centres lie on the inner side of an edge that runs along the other axis:
/// the edge at the centre of pixel i is atFirst + step * i.
void KeepInside(int64_t atFirst, int64_t step, int& from, int& to) {
  if (step > 0) from = static_cast<int>(std::max<int64_t>(from, -FloorDiv(atFirst, step)));
  if (step < 0) to = static_cast<int>(std::min<int64_t>(to, FloorDiv(atFirst, -step) + 1));
}

template <class Point>
int64_t DoubleArea(const Point& a, const Point& b, const Point& c) {
  return (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
}

/// Which way the rows run is the sign of the viewport's scale, which a viewport of no height keeps: in a window, whose
/// rows run down, its scale is -0.
bool RowsRunDown(const RasterState& state) { return std::signbit(state.viewportScale[1]); }

}  // namespace

PrimitiveSetup::PrimitiveSetup(const DrawState& state, PrimitiveSink& sink, double& stippleCount)
    : state_(state.raster),
      inputs_(state.inputs),
      sink_(sink),
      clipper_(state),
      up_(RowsRunDown(state_) ? -1 : 1),
      keptUp_(state_.multisample ? -1 : up_),
      stippleCount_(stippleCount) {
  const auto side = [&](int axis, float direction) {
    return FirstCentreFrom(Snap(state_.viewportOffset[axis] + direction * std::abs(state_.viewportScale[axis])));
  };
  viewport_ = {side(0, -1), side(1, -1), side(0, 1), side(1, 1)};
}

PrimitiveSetup::WindowPoint PrimitiveSetup::project(const Vertex& vertex) const {
  const Float4 window = vertex.position / vertex.position[3] * state_.viewportScale + state_.viewportOffset;
  return {Snap(window[0]), Snap(window[1]), Clamp(window[2], -kCoordinateLimit, kCoordinateLimit)};
}

ScreenPrimitive PrimitiveSetup::start(ScreenPrimitive::Kind kind, const Origin& origin) const {
  return {.kind = kind, .front = origin.front, .box = state_.scissor, .provoking = origin.provoking};
}

void PrimitiveSetup::bound(ScreenPrimitive& primitive, std::span<const WindowPoint> corners) const {
  const auto [left, right] = std::ranges::minmax(corners, {}, &WindowPoint::x);
  const auto [low, high] = std::ranges::minmax(corners, {}, &WindowPoint::y);
  const auto pixel = [](int64_t subpixels) { return static_cast<int>(subpixels >> 8); };
  primitive.box = primitive.box & PixelRect{pixel(left.x), pixel(low.y), pixel(right.x) + 1, pixel(high.y) + 1};
}

Plane PrimitiveSetup::planeThrough(const std::array<WindowPoint, 3>& at, double first, double second, double third) {
  const double perArea = static_cast<double>(kSubpixels) / static_cast<double>(DoubleArea(at[0], at[1], at[2]));
  const auto from0 = [&](int64_t WindowPoint::*axis, int i) { return static_cast<double>(at[i].*axis - at[0].*axis); };
  const double perX =
      ((second - first) * from0(&WindowPoint::y, 2) - (third - first) * from0(&WindowPoint::y, 1)) * perArea;
  const double perY =
      ((third - first) * from0(&WindowPoint::x, 1) - (second - first) * from0(&WindowPoint::x, 2)) * perArea;
  return Ramp(at[0].x, at[0].y, first, perX, perY);
}

void PrimitiveSetup::drawPoint(const Vertex& vertex, const Origin& origin) {
  if (clipper_.keepsPoint(vertex)) drawPointInside(vertex, origin);
}

void PrimitiveSetup::drawPointInside(const Vertex& vertex, const Origin& origin) {
  const WindowPoint centre = project(vertex);
  const float own = Clamp(vertex.pointSize, state_.pointSizeMin, state_.pointSizeMax);
  const int64_t halfWidth = Snap((state_.pointSizePerVertex ? own : state_.pointWidth) / 2);
  const int64_t halfHeight = Snap((state_.pointSizePerVertex ? own : state_.pointHeight) / 2);
  if (halfWidth <= 0 || halfHeight <= 0) return;

  ScreenPrimitive point = start(ScreenPrimitive::Kind::Point, origin);
  point.vertices = {&vertex, &vertex, &vertex};
  point.depth = {centre.z + origin.depthOffset};
  const double s0 = state_.spriteS0, s1 = state_.spriteS1, t0 = state_.spriteT0, t1 = state_.spriteT1;
  point.generated = {Ramp(centre.x, centre.y, (s0 + s1) / 2, (s1 - s0) / 2 / InPixels(halfWidth), 0),
                     Ramp(centre.x, centre.y, (t0 + t1) / 2, 0,
                          (state_.spriteOriginAtTop ? -up_ : up_) * (t1 - t0) / 2 / InPixels(halfHeight))};

  // Where pixel centres decide, the right and the top edge belong to it, which puts a point on a pixel's corner into
  // the pixel that begins there.
  const WindowPoint low{centre.x - halfWidth, centre.y - halfHeight};
  const WindowPoint high{centre.x + halfWidth, centre.y + halfHeight};
  const bool wholePixels = ((low.x | low.y | high.x | high.y) & (kSubpixels - 1)) == 0;
  if (!state_.multisample || wholePixels) {
    const int64_t lift = up_ > 0;
    point.box = point.box & PixelRect{FirstCentreFrom(low.x + 1), FirstCentreFrom(low.y + lift),
                                      FirstCentreFrom(high.x + 1), FirstCentreFrom(high.y + lift)};
  } else {
    // Where samples decide, a point keeps the edges that it shares with the column and the row before it, as a
    // triangle does: the sample patterns reach those edges of a pixel.
    point.edges = {EdgeThrough(low.x, 0, 1, 0, true), EdgeThrough(high.x, 0, -1, 0, false),
                   EdgeThrough(0, low.y, 0, 1, true), EdgeThrough(0, high.y, 0, -1, false)};
    point.edgeCount = 4;
    bound(point, std::array{low, high});
  }
  sink_.draw(point);
}

void PrimitiveSetup::drawLine(const Vertex& from, const Vertex& to, const Origin& origin) {
  if (state_.stipple.restart == StippleRestart::EachLine) restartStipple();
  const auto ends = clipper_.clipLine(from, to);
  if (ends) drawLineInside(*(*ends)[0], *(*ends)[1], origin);
}

void PrimitiveSetup::drawLineInside(const Vertex& from, const Vertex& to, const Origin& origin) {
  const std::array<const Vertex*, 2> ends{&from, &to};
  const WindowPoint a = project(from);
  const WindowPoint b = project(to);
  const int64_t dx = b.x - a.x;
  const int64_t dy = b.y - a.y;
  if (dx == 0 && dy == 0) return;

  // An aliased line's ends are cut along its minor axis, so that it has the same number of pixels in every column.
  const bool xMajor = std::abs(dx) >= std::abs(dy);
  const int64_t alongX = state_.rectangularLines || xMajor ? dx : 0;
  const int64_t alongY = state_.rectangularLines || !xMajor ? dy : 0;
  const double length = std::hypot(InPixels(alongX), InPixels(alongY));
  const double unitX = InPixels(alongX) / length;
  const double unitY = InPixels(alongY) / length;
  const float width = state_.rectangularLines ? state_.lineWidth : std::max(1.0f, std::round(state_.lineWidth));
  const int64_t sideX = Snap(static_cast<float>(-unitY * width / 2));
  const int64_t sideY = Snap(static_cast<float>(unitX * width / 2));
  if (sideX == 0 && sideY == 0) return;

  // The first pixel is drawn and the last is left to the next line. Of two rows equally near, the lower is taken
  // where pixel centres decide; where samples do, the one that a triangle's edges would keep.
  const bool sideIsKept = !xMajor ? sideX < 0 : state_.multisample ? sideY * keptUp_ > 0 : sideY * up_ < 0;
  ScreenPrimitive line = start(ScreenPrimitive::Kind::Line, origin);
  line.edges = {EdgeThrough(a.x, a.y, alongX, alongY, true), EdgeThrough(b.x, b.y, -alongX, -alongY, false),
                EdgeThrough(a.x + sideX, a.y + sideY, dy, -dx, sideIsKept),
                EdgeThrough(a.x - sideX, a.y - sideY, -dy, dx, !sideIsKept)};
  line.edgeCount = 4;
  bound(line, std::array<WindowPoint, 4>{{{a.x + sideX, a.y + sideY},
                                          {a.x - sideX, a.y - sideY},
                                          {b.x + sideX, b.y + sideY},
                                          {b.x - sideX, b.y - sideY}}});

  const auto along = [&](double first, double last) {
    return Ramp(a.x, a.y, first, (last - first) * unitX / length, (last - first) * unitY / length);
  };
  line.vertices = {ends[0], ends[1], ends[0]};
  line.weights[0] = along(0, 1);
  line.depth = along(a.z + origin.depthOffset, b.z + origin.depthOffset);
  const double perSide = 0.5 * kSubpixels / static_cast<double>(dx * sideY - dy * sideX);
  line.generated = {along(0, 1),
                    Ramp(a.x, a.y, 0.5, static_cast<double>(-dy) * perSide, static_cast<double>(dx) * perSide)};
  if (state_.stipple.enable || state_.linePatternStep > 0) {
    line.pixelsAlong = along(stippleCount_, stippleCount_ + length);
    if (state_.stipple.enable) line.stippleCount = line.pixelsAlong;
    // An aliased line counts on by the pixels that it drew along its major axis: a line shorter than a pixel draws
    // one or none, which its rounded length need not say. The count starts again where the pattern does, which keeps
    // it small.
    const double drawn = state_.rectangularLines
                             ? std::round(length)
                             : static_cast<double>(xMajor ? CentresFrom(a.x, b.x) : CentresFrom(a.y, b.y));
    const double period = state_.stipple.enable ? 16.0 * state_.stipple.repeat : std::round(1 / state_.linePatternStep);
    stippleCount_ = std::fmod(stippleCount_ + drawn, std::max(period, 1.0));
  }
  sink_.draw(line);
}

void PrimitiveSetup::drawTriangle(const std::array<const Vertex*, 3>& corners, std::array<WindowPoint, 3> at,
                                  const Origin& origin) {
  const int64_t area = DoubleArea(at[0], at[1], at[2]);
  if (area == 0) return;
  ScreenPrimitive triangle = start(ScreenPrimitive::Kind::Triangle, origin);
  triangle.box = triangle.box & viewport_;
  bound(triangle, at);
  if (triangle.box.empty()) return;

  const int64_t inward = area > 0 ? 1 : -1;
  for (size_t i = 0; i < 3; ++i) {
    const WindowPoint& next = at[(i + 1) % 3];
    const int64_t normalX = (at[i].y - next.y) * inward;
    const int64_t normalY = (next.x - at[i].x) * inward;
    const bool leftOrTop = normalX > 0 || (normalX == 0 && normalY * keptUp_ < 0);
    triangle.edges[i] = EdgeThrough(at[i].x, at[i].y, normalX, normalY, leftOrTop);
  }
  triangle.edgeCount = 3;
  triangle.vertices = corners;
  triangle.weights = {planeThrough(at, 0, 1, 0), planeThrough(at, 0, 0, 1)};
  triangle.depth = planeThrough(at, at[0].z, at[1].z, at[2].z);
  triangle.depth.atOrigin += origin.depthOffset;
  sink_.draw(triangle);
}

/// The two triangles of a quad that covers a rectangle of the window, on a state in which each of its pixels takes
/// one fragment, cover the pixels of the rectangle: those on the diagonal belong to one of the two. They are drawn as
/// that rectangle, whose pixels the rasteriser then finds without asking any edge.
bool PrimitiveSetup::drawRectangle(const std::array<const Vertex*, 4>& corners, const Vertex& provoking) {
  if (state_.multisample || !TakesOneFragment(inputs_) || !CornersAgree(inputs_, corners)) return false;
  std::array<WindowPoint, 4> at;
  for (size_t i = 0; i < 4; ++i) at[i] = project(*corners[i]);
  const auto [a, b, c, d] = at;
  const bool sidesAlongAxes =
      (a.x == d.x && b.x == c.x && a.y == b.y && c.y == d.y) || (a.x == b.x && c.x == d.x && a.y == d.y && b.y == c.y);
  if (!sidesAlongAxes || a.x == c.x || a.y == c.y || b.z != a.z || c.z != a.z || d.z != a.z) return false;
  for (const std::array<const Vertex*, 3>& half :
       {std::array{corners[0], corners[1], corners[2]}, std::array{corners[0], corners[2], corners[3]}}) {
    const auto kept = clipper_.clipTriangle(*half[0], *half[1], *half[2]);
    if (!std::ranges::equal(kept, half)) return false;
  }

  const int64_t area = DoubleArea(a, b, c);
  const bool front = (area > 0) == state_.positiveAreaIsFront;
  const FaceState& face = front ? state_.front : state_.back;
  if (face.culled) return true;
  if (face.fill < FillMode::Solid) return false;
  const std::array<WindowPoint, 3> first{a, b, c};
  const Origin origin{&provoking, front, depthOffset(face, first)};
  ScreenPrimitive rectangle = start(ScreenPrimitive::Kind::Triangle, origin);
  rectangle.box = rectangle.box & viewport_;
  bound(rectangle, at);
  const int64_t inward = area > 0 ? 1 : -1;
  for (size_t i = 0; i < 4; ++i) {
    const WindowPoint& next = at[(i + 1) % 4];
    const int64_t normalX = (at[i].y - next.y) * inward;
    const int64_t normalY = (next.x - at[i].x) * inward;
    const bool leftOrTop = normalX > 0 || (normalX == 0 && normalY * keptUp_ < 0);
    const Edge edge = EdgeThrough(at[i].x, at[i].y, normalX, normalY, leftOrTop);
    constexpr int64_t kHalf = kSubpixels / 2;
    KeepInside(edge.at(kHalf, kHalf), edge.perX * kSubpixels, rectangle.box.x0, rectangle.box.x1);
    KeepInside(edge.at(kHalf, kHalf), edge.perY * kSubpixels, rectangle.box.y0, rectangle.box.y1);
  }
  if (rectangle.box.empty()) return true;
  rectangle.vertices = {corners[0], corners[1], corners[2]};
  rectangle.weights = {planeThrough(first, 0, 1, 0), planeThrough(first, 0, 0, 1)};
  rectangle.depth = planeThrough(first, a.z, b.z, c.z);
  rectangle.depth.atOrigin += origin.depthOffset;
  sink_.draw(rectangle);
  return true;
}

void PrimitiveSetup::quad(const std::array<const Vertex*, 4>& corners, const Vertex& provoking) {
  if (drawRectangle(corners, provoking)) return;
  triangle({corners[0], corners[1], corners[2]}, provoking, 3);
  triangle({corners[0], corners[2], corners[3]}, provoking, 6);
}

double PrimitiveSetup::depthOffset(const FaceState& face, std::span<const WindowPoint> polygon) const {
  if (face.offsetSlope == 0 && face.offsetUnits == 0) return 0;
  double slope = 0;
  for (size_t i = 2; i < polygon.size() && slope == 0; ++i) {
    const std::array at{polygon[0], polygon[i - 1], polygon[i]};
    if (DoubleArea(at[0], at[1], at[2]) == 0) continue;
    const Plane depth = planeThrough(at, at[0].z, at[1].z, at[2].z);
    slope = std::max(std::abs(depth.perX), std::abs(depth.perY));
  }
  const double deepest = std::ranges::max(polygon, {}, &WindowPoint::z).z;
  const int exponent = state_.offsetScalesWithDepth && deepest > 0 ? std::ilogb(deepest) : 0;
  return slope * face.offsetSlope + std::ldexp(face.offsetUnits, state_.offsetUnitExponent + exponent);
}

void PrimitiveSetup::triangle(const std::array<const Vertex*, 3>& corners, const Vertex& provoking, uint32_t boundary) {
  const auto polygon = clipper_.clipTriangle(*corners[0], *corners[1], *corners[2]);
  if (polygon.size() < 3) return;
  std::array<WindowPoint, 16> at;
  int64_t area = 0;
  for (size_t i = 0; i < polygon.size(); ++i) {
    at[i] = project(*polygon[i]);
    if (i >= 2) area += DoubleArea(at[0], at[i - 1], at[i]);
  }
  const bool front = (area > 0) == state_.positiveAreaIsFront;
  const FaceState& face = front ? state_.front : state_.back;
  if (face.culled) return;

  const Origin origin{&provoking, front, depthOffset(face, std::span(at).first(polygon.size()))};
  if (face.fill >= FillMode::Solid) {
    for (size_t i = 2; i < polygon.size(); ++i)
      drawTriangle({polygon[0], polygon[i - 1], polygon[i]}, {at[0], at[i - 1], at[i]}, origin);
    return;
  }
  // Where a plane cuts the triangle, its outline runs round what is left of it, going on along the plane where the
  // cut is, so that the stipple count runs round the cut triangle in its order; the corners that the cut makes are
  // points. A side left out of the outline lies inside a quad or polygon, so a corner made on it is none of theirs.
  const auto outline = clipper_.clipOutline(*corners[0], *corners[1], *corners[2]);
  for (unsigned i : SetBits(boundary)) {
    if (face.fill == FillMode::Points)
      drawPoint(*corners[i], origin);
    else if (outline.empty())
      drawLine(*corners[i], *corners[(i + 1) % 3], origin);
  }
  if (outline.size() < 3) return;
  for (size_t k = 0; k < outline.size(); ++k) {
    const Clipper::OutlineCorner& corner = outline[k];
    if (face.fill == FillMode::Points) {
      const bool own = std::ranges::find(corners, corner.vertex) != corners.end();
      if (!own && (corner.madeOn < 0 || (boundary >> corner.madeOn & 1))) drawPointInside(*corner.vertex, origin);
      continue;
    }
    if (corner.edge >= 0 && !(boundary >> corner.edge & 1)) continue;
    if (state_.stipple.restart == StippleRestart::EachLine) restartStipple();
    drawLineInside(*corner.vertex, *outline[(k + 1) % outline.size()].vertex, origin);
  }
}

}  // namespace vek::gpu
