#include "swrast/raster/assembler.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "device/program/processor_clip.h"
#include "device/state/render_state.h"

namespace vek::swrast {

using gl::Enable;
using hw::HwPrimitive;

namespace {

/// Twice the area of a triangle in the window, positive where its corners run counter-clockwise.
double DoubleArea(const SwVertex& a, const SwVertex& b, const SwVertex& c) {
  return (double{a.window[0]} - c.window[0]) * (double{b.window[1]} - c.window[1]) -
         (double{a.window[1]} - c.window[1]) * (double{b.window[0]} - c.window[0]);
}

/// Twice the area of a polygon in the window.
double DoubleArea(std::span<const ClipVolume::Corner> polygon) {
  double area = 0;
  for (size_t i = 2; i < polygon.size(); ++i)
    area += DoubleArea(*polygon[0].vertex, *polygon[i - 1].vertex, *polygon[i].vertex);
  return area;
}

/// Where the processor's vertex path placed the frame's vertices and draws the GPU's lines as quads, the quads of the
/// GPU's draws of these lines: as the render state gave them.
std::optional<device::WideLineParams> LineQuadsOf(const gl::GLStateRecord& state, const ClipVolume& volume) {
  if (!volume.cutsAsProcessor() || !state.auxTexture.drawsLinesAsQuads()) return std::nullopt;
  const device::RenderShadow& shadow = state.links.renderState->values();
  return device::WideLineParams{.viewportWidth = shadow.viewport.width,
                                .viewportHeight = shadow.viewport.height,
                                .lineWidth = shadow.lineWidth,
                                .stipple = shadow.lineStippleEnable,
                                .stippleRepeat = shadow.lineStippleFactor};
}

/// The larger of a triangle's depth slopes along x and y, with its corners on a grid of `steps` to a pixel as the GPU
/// finds it; nothing for a triangle that has no area there.
std::optional<double> SnappedSlope(const std::array<ClipVolume::Corner, 3>& at, int32_t steps) {
  const auto snap = [steps](const ClipVolume::Corner& corner, int axis) {
    return static_cast<double>(std::llrint(double{corner.vertex->window[axis]} * steps));
  };
  const auto from0 = [&](int axis, int k) { return snap(at[k], axis) - snap(at[0], axis); };
  const double area = from0(0, 1) * from0(1, 2) - from0(0, 2) * from0(1, 1);
  if (area == 0) return std::nullopt;
  const double perArea = steps / area;
  const auto depthFrom0 = [&](int k) { return double{at[k].vertex->window[2]} - at[0].vertex->window[2]; };
  const double perX = (depthFrom0(1) * from0(1, 2) - depthFrom0(2) * from0(1, 1)) * perArea;
  const double perY = (depthFrom0(2) * from0(0, 1) - depthFrom0(1) * from0(0, 2)) * perArea;
  return std::max(std::abs(perX), std::abs(perY));
}

}  // namespace

PrimitiveAssembler::PrimitiveAssembler(const gl::GLStateRecord& state, ClipVolume volume, Options options,
                                       PrimitiveSink& sink)
    : state_(state),
      volume_(std::move(volume)),
      options_(options),
      sink_(sink),
      wholePolygons_(sink.takesPolygons()),
      lineQuads_(LineQuadsOf(state, volume_)) {}

void PrimitiveAssembler::draw(HwPrimitive primitive, uint32_t count,
                              const std::function<void(uint32_t, SwVertex&)>& shade) {
  // A polygon that goes on from a piece before is one whose outline goes on.
  const bool strip =
      primitive == HwPrimitive::LineStrip || primitive == HwPrimitive::LineLoop || primitive == HwPrimitive::Polygon;
  const bool continues = std::exchange(continuesStrip_, false);
  if (!continues || !strip) sink_.restartLine();
  quadDistance_ = 0;
  resumesPolygon_ = continues && primitive == HwPrimitive::Polygon && !polygonVertices_.empty();
  if (!resumesPolygon_) polygonVertices_.clear();
  for (uint32_t i = 0; i < count; ++i) {
    shade(i, vertex(i));
    volume_.classify(vertex(i));
    assemble(primitive, i, i + 1 == count);
  }
}

void PrimitiveAssembler::assemble(HwPrimitive primitive, uint32_t newest, bool isLast) {
  const SwVertex& last = vertex(newest);
  // A corner some vertices back, with the application's edge flag or with a fixed one.
  const auto flagged = [&](uint32_t back) { return Corner{&vertex(newest - back), vertex(newest - back).edgeFlag}; };
  const auto edge = [&](uint32_t back, bool flag = true) { return Corner{&vertex(newest - back), flag}; };
  // The diagonal of a quad, or an edge from the first corner of a polygon across it.
  const auto inner = [&](uint32_t back) { return Corner{&vertex(newest - back), false, true}; };
  const auto startPolygon = [&](std::initializer_list<Corner> corners,
                                std::optional<context::Face> face = std::nullopt) {
    sink_.restartLine();
    polygon(corners, last, face);
  };
  const bool odd = newest % 2 != 0;

  switch (primitive) {
    case HwPrimitive::Points:
      if (last.clipCode == 0) sink_.point(last, {});
      break;
    case HwPrimitive::Lines: odd ? line(vertex(newest - 1), last) : sink_.restartLine(); break;
    case HwPrimitive::LineLoop:
    case HwPrimitive::LineStrip:
      if (newest > 0) line(vertex(newest - 1), last, true);
      if (newest > 0 && isLast && primitive == HwPrimitive::LineLoop) line(last, first_, true);
      break;
    case HwPrimitive::TriangleStrip:
      if (newest >= 2) startPolygon({edge(odd ? 1 : 2), edge(odd ? 2 : 1), edge(0)});
      break;
    case HwPrimitive::TriangleFan:
      if (newest >= 2) startPolygon({edge(newest), edge(1), edge(0)});
      break;
    case HwPrimitive::Quads:
      if (newest % 4 != 3) break;
      if (wholePolygons_) {
        startPolygon({flagged(3), flagged(2), flagged(1), flagged(0)});
        break;
      }
      if (const context::Face face = faceOf(std::array{flagged(3), flagged(2), flagged(1), flagged(0)});
          outlines(face)) {
        startPolygon({flagged(3), flagged(2), inner(1)}, face);
        polygon({inner(3), flagged(1), flagged(0)}, last, face);
      } else {
        startPolygon({flagged(3), inner(2), flagged(0)}, face);
        polygon({flagged(2), flagged(1), inner(0)}, last, face);
      }
      break;
    case HwPrimitive::QuadStrip:
      if (newest < 3 || !odd) break;
      if (wholePolygons_) {
        startPolygon({edge(3), edge(2), edge(0), edge(1)});
        break;
      }
      {
        const context::Face face = faceOf(std::array{edge(3), edge(2), edge(0), edge(1)});
        startPolygon({edge(3), edge(2), inner(0)}, face);
        if (outlines(face))
          polygon({inner(3), edge(0), edge(1)}, last, face);
        else
          polygon({edge(1), inner(3), edge(0)}, last, face);
      }
      break;
    case HwPrimitive::Polygon: keepPolygonVertex(newest, last, isLast); break;
    default:
      if (newest % 3 == 2) startPolygon({flagged(2), flagged(1), flagged(0)});
      break;
  }
}

bool PrimitiveAssembler::outlines(context::Face face) const {
  return state_.raster.applied.polygonMode[face] != GL_FILL;
}

bool PrimitiveAssembler::fillsBothFaces() const { return !outlines(context::kFront) && !outlines(context::kBack); }

context::Face PrimitiveAssembler::faceOf(double area) const {
  return (area >= 0) == (state_.raster.frontFace == GL_CCW) ? context::kFront : context::kBack;
}

context::Face PrimitiveAssembler::faceOf(std::span<const Corner> polygon) {
  // Corners that need clipping have no window position.
  if (std::ranges::all_of(polygon, [](const Corner& corner) { return corner.vertex->clipCode == 0; }))
    return faceOf(DoubleArea(polygon));
  const std::span<const Corner> kept = volume_.clipPolygon(polygon, fillsBothFaces());
  return faceOf(kept.size() >= 3 ? DoubleArea(kept) : 0);
}

Shading PrimitiveAssembler::shadingOf(const SwVertex& provoking) const {
  return {.provoking = state_.fogShade.appliedShadeModel == GL_FLAT ? &provoking : nullptr};
}

std::optional<Shading> PrimitiveAssembler::facingShading(const SwVertex& provoking, context::Face face) const {
  Shading shading = shadingOf(provoking);
  shading.face = face;
  shading.backColors = options_.twoSidedColors && shading.face == context::kBack;
  if (state_.appliedEnables[Enable::CullFace] &&
      context::Covers(*context::ToFaceSelection(state_.raster.applied.cullFace), shading.face))
    return std::nullopt;
  return shading;
}

void PrimitiveAssembler::line(const SwVertex& from, const SwVertex& to, bool joined) {
  if (lineQuads_) return lineAsQuad(from, to, joined);
  const SwVertex* start = &from;
  const SwVertex* end = &to;
  // The processor's vertex path leaves the segments of a strip whose pattern runs along it for the GPU to cut, which
  // counts the pattern along what it draws of them.
  const bool whole = joined && state_.auxTexture.patternsLines();
  if (volume_.clipLine(start, end, whole)) sink_.line(*start, *end, shadingOf(to));
}

/// The path drops a segment that lies beyond one plane, and cuts one that crosses a plane itself; the GPU then cuts the
/// quad of what is left as it cuts a filled triangle. The coordinate along the line runs on over the segments of a
/// strip that the path draws together: one that it cut starts it anew, and so does the one after.
void PrimitiveAssembler::lineAsQuad(const SwVertex& from, const SwVertex& to, bool joined) {
  if (!joined) quadDistance_ = 0;
  if (from.clipCode & to.clipCode) return;
  const SwVertex* start = &from;
  const SwVertex* end = &to;
  const bool cut = (from.clipCode | to.clipCode) != 0;
  if (cut) quadDistance_ = 0;
  if (cut && !volume_.cutLineAsProcessor(start, end)) return;
  const std::optional<device::WideLineQuad> quad =
      device::PlaceWideLineQuad(*lineQuads_, start->clip, end->clip, quadDistance_);
  if (cut) quadDistance_ = 0;
  if (!quad) return;
  for (size_t k = 0; k < quad_.size(); ++k) {
    SwVertex& corner = quad_[k];
    corner = k < 2 ? *start : *end;
    corner.clip[0] = quad->position[k][0];
    corner.clip[1] = quad->position[k][1];
    corner.lineCoordinate = quad->coordinate[k];
    volume_.classifyQuadCorner(corner);
  }
  Shading shading = shadingOf(to);
  shading.lineQuad = true;
  // The path's two triangles of each quad.
  constexpr std::array<std::array<size_t, 3>, 2> kTriangles = {{{0, 1, 2}, {2, 1, 3}}};
  for (const auto& [a, b, c] : kTriangles) {
    const std::array<Corner, 3> corners = {{{&quad_[a], true}, {&quad_[b], true}, {&quad_[c], true}}};
    const std::span<const Corner> fan = volume_.clipQuad(corners);
    for (size_t i = 2; i < fan.size(); ++i) sink_.triangle(*fan[0].vertex, *fan[i - 1].vertex, *fan[i].vertex, shading);
  }
}

void PrimitiveAssembler::outlineEdge(const SwVertex& from, const SwVertex& to, const Shading& shading) {
  const SwVertex* start = &from;
  const SwVertex* end = &to;
  if (volume_.cutEdge(start, end)) sink_.line(*start, *end, shading);
}

void PrimitiveAssembler::polygon(std::initializer_list<Corner> corners, const SwVertex& provoking,
                                 std::optional<context::Face> face) {
  if (wholePolygons_) return wholePolygon({corners.begin(), corners.size()}, provoking);
  gpuSlope_ = gpuSlopeOf({corners.begin(), corners.size()});
  const std::span<const Corner> fan = volume_.clipPolygon(corners, fillsBothFaces());
  // The processor's path offsets what it cut of a polygon by the slope of the first piece that has one.
  cutOutlineSlope_.reset();
  if (volume_.cutsAsProcessor() && std::ranges::any_of(corners, [](const Corner& c) { return c.vertex->clipCode; }))
    cutOutlineSlope_ = device::OutlineOffsetSlope(volume_.windowScale(), static_cast<uint32_t>(fan.size()),
                                                  [&fan](uint32_t k) { return fan[k].vertex->clip; });
  for (size_t i = 2; i < fan.size(); ++i) {
    // The processor's path sends each piece of what it cut as a triangle of its own.
    if (gpuSlope_ && volume_.cutsAsProcessor())
      gpuSlope_ = SnappedSlope({fan[0], fan[i - 1], fan[i]}, volume_.placement().cornerSteps).value_or(0);
    const Corner hub = {fan[0].vertex, i == 2 && fan[0].edgeFlag, false, fan[0].onInnerEdge};
    triangle({hub, fan[i - 1], {fan[i].vertex, i + 1 == fan.size() && fan[i].edgeFlag, false, fan[i].onInnerEdge}},
             provoking, face);
  }
}

double PrimitiveAssembler::polygonOffset(const SwVertex& a, const SwVertex& b, const SwVertex& c, double area) const {
  const context::PolygonOffset& offset = state_.raster.applied.polygonOffset;
  const double units = offset.units * options_.offsetUnit;
  if (gpuSlope_) return offset.factor * *gpuSlope_ + units;
  const auto slope = [&](int other) {
    const auto from = [&c](const SwVertex& vertex, int axis) { return double{vertex.window[axis]} - c.window[axis]; };
    return area == 0 ? 0 : std::abs((from(a, 2) * from(b, other) - from(b, 2) * from(a, other)) / area);
  };
  return static_cast<float>(offset.factor * std::max(slope(0), slope(1)) + units);
}

/// In a GPU's frame a face takes the slope that the GPU finds for it: that of the first triangle with an area of what
/// its clipper keeps of it, through the corners on its grid. Every piece of the face is offset by that one slope.
std::optional<double> PrimitiveAssembler::gpuSlopeOf(std::span<const Corner> corners) {
  const int32_t steps = volume_.placement().cornerSteps;
  const bool offsets = state_.appliedEnables[Enable::PolygonOffsetFill] ||
                       state_.appliedEnables[Enable::PolygonOffsetLine] ||
                       state_.appliedEnables[Enable::PolygonOffsetPoint];
  if (steps == 0 || !offsets || state_.raster.applied.polygonOffset.factor == 0) return std::nullopt;
  const std::span<const Corner> kept = volume_.clipPolygon(corners, true);
  for (size_t i = 2; i < kept.size(); ++i) {
    if (const std::optional<double> slope = SnappedSlope({kept[0], kept[i - 1], kept[i]}, steps)) return slope;
  }
  return 0.0;
}

void PrimitiveAssembler::triangle(const std::array<Corner, 3>& corners, const SwVertex& provoking,
                                  std::optional<context::Face> face) {
  const SwVertex &a = *corners[0].vertex, &b = *corners[1].vertex, &c = *corners[2].vertex;
  const double area = DoubleArea(a, b, c);
  std::optional<Shading> facing = facingShading(provoking, face ? *face : faceOf(area));
  if (!facing) return;
  Shading& shading = *facing;

  const GLenum mode = state_.raster.applied.polygonMode[shading.face];
  const Enable offset = mode == GL_FILL   ? Enable::PolygonOffsetFill
                        : mode == GL_LINE ? Enable::PolygonOffsetLine
                                          : Enable::PolygonOffsetPoint;
  if (mode == GL_FILL) {
    if (state_.appliedEnables[offset]) shading.depthOffset = polygonOffset(a, b, c, area);
    return sink_.triangle(a, b, c, shading);
  }
  std::array<const SwVertex*, 3> at = {&a, &b, &c};
  if (cutOutlineSlope_)
    at = movedAsProcessor(at, state_.appliedEnables[offset], mode == GL_POINT);
  else if (state_.appliedEnables[offset])
    shading.depthOffset = polygonOffset(a, b, c, area);

  for (int i = 0; i < 3; ++i) {
    if (!corners[i].edgeFlag) continue;
    if (mode == GL_LINE)
      outlineEdge(*at[i], *at[(i + 1) % 3], shading);
    else if (!corners[i].onInnerEdge)
      sink_.point(*at[i], shading);
  }
}

/// Where the processor's vertex path cut a polygon drawn as outlines or points, it offsets what it keeps by moving the
/// corners in clip space, and the GPU draws that without an offset of its own; the corners that it sends as `points` go
/// onto the sides of the view where rounding left them beyond. A taken-over polygon is moved the same way.
std::array<const SwVertex*, 3> PrimitiveAssembler::movedAsProcessor(const std::array<const SwVertex*, 3>& at,
                                                                    bool offsets, bool points) {
  const context::PolygonOffset& offset = state_.raster.applied.polygonOffset;
  const device::OutlineOffsetScale scale = volume_.windowScale();
  const bool moves = offsets && scale.halfDepth != 0 && (offset.factor != 0 || offset.units != 0);
  if (!moves && !points) return at;
  const double moved = *cutOutlineSlope_ * offset.factor + offset.units * options_.offsetUnit;
  std::array<const SwVertex*, 3> result{};
  for (size_t k = 0; k < at.size(); ++k) {
    SwVertex& copy = movedCorners_[k];
    copy = *at[k];
    if (moves) copy.clip[2] = device::OffsetOutlineZ(copy.clip[2], copy.clip[3], moved, scale.halfDepth);
    if (points) device::KeepWithinTheSides(copy.clip.data());
    volume_.classify(copy);
    result[k] = &copy;
  }
  return result;
}

void PrimitiveAssembler::wholePolygon(std::span<const Corner> corners, const SwVertex& provoking) {
  const std::span<const Corner> kept = volume_.clipPolygon(corners);
  if (kept.size() < 3) return;
  const std::optional<Shading> shading = facingShading(provoking, faceOf(DoubleArea(kept)));
  if (!shading) return;

  const GLenum mode = state_.raster.applied.polygonMode[shading->face];
  if (mode == GL_FILL) {
    filled_.clear();
    for (const Corner& corner : kept) filled_.push_back(corner.vertex);
    return sink_.polygon(filled_, *shading);
  }
  for (size_t i = 0; i < kept.size(); ++i) {
    if (!kept[i].edgeFlag) continue;
    if (mode == GL_LINE)
      outlineEdge(*kept[i].vertex, *kept[(i + 1) % kept.size()].vertex, *shading);
    else
      sink_.point(*kept[i].vertex, *shading);
  }
}

void PrimitiveAssembler::keepPolygonVertex(uint32_t newest, const SwVertex& vertex, bool isLast) {
  // A later piece begins with copies of the polygon's first vertex and of the last one before the cut. The cut took
  // the edge flag of the latter, which its copy still has.
  if (resumesPolygon_ && newest == 0) return;
  if (resumesPolygon_ && newest == 1) polygonVertices_.pop_back();
  polygonVertices_.push_back(vertex);
  if (!isLast || leavesPolygonOpen_) return;
  polygonCorners_.clear();
  for (const SwVertex& kept : polygonVertices_) polygonCorners_.push_back({&kept, kept.edgeFlag});
  // Its outline starts where the polygon does, in the draw of its first piece.
  if (resumesPolygon_) sink_.restartLine();
  if (polygonCorners_.size() >= 3 && wholePolygons_) wholePolygon(polygonCorners_, polygonVertices_.front());
  if (polygonCorners_.size() >= 3 && !wholePolygons_) polygonFan();
  polygonVertices_.clear();
}

void PrimitiveAssembler::polygonFan() {
  const context::Face face = faceOf(polygonCorners_);
  const SwVertex& hub = polygonVertices_.front();
  if (!facingShading(hub, face)) return;
  const size_t count = polygonVertices_.size();
  for (size_t i = 2; i < count; ++i) {
    const SwVertex& from = polygonVertices_[i - 1];
    const SwVertex& to = polygonVertices_[i];
    const bool closes = i + 1 == count;
    polygon({{&hub, i == 2 && hub.edgeFlag, i != 2}, {&from, from.edgeFlag}, {&to, closes && to.edgeFlag, !closes}},
            hub, face);
  }
}

}  // namespace vek::swrast
