#include "jit/draw/triangle_loops.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "device/program/outline_offset.h"
#include "device/program/processor_clip.h"
#include "device/resource/hw_resource.h"
#include "jit/draw/batch_stream_buffer.h"
#include "jit/run.h"

namespace vek::jit {

using hw::HwPolygonMode;
using hw::HwPrimitive;

namespace {

enum ColorSlot : unsigned { kFrontPrimary, kFrontSecondary, kBackPrimary, kBackSecondary };

constexpr uint8_t kEveryEdge = 7;

const float* Position(const std::byte* vertex) { return reinterpret_cast<const float*>(vertex); }

/// The determinant of the homogeneous window positions: its sign is the winding.
bool Clockwise(const float* a, const float* b, const float* c) {
  const float d =
      (b[0] * c[1] - c[0] * b[1]) * a[3] + (a[0] * b[1] - b[0] * a[1]) * c[3] + (c[0] * a[1] - a[0] * c[1]) * b[3];
  return JitIsNegative(d);
}

bool FacesBack(const SoftVapRenderCopy& copy, bool clockwise) {
  return clockwise != (copy.frontFace == device::HwWinding::Clockwise);
}

bool FacesBack(const SoftVapRenderCopy& copy, const float* a, const float* b, const float* c) {
  return FacesBack(copy, Clockwise(a, b, c));
}

/// The facing of a clipped polygon of at least three corners, by the winding of the polygon that it was cut from.
bool FacesBack(const SoftVapRenderCopy& copy, const std::byte* vertices, uint32_t stride, uint8_t winding) {
  if (winding != kWindsByItself) return FacesBack(copy, winding == kWindsClockwise);
  return FacesBack(copy, Position(vertices), Position(vertices + stride), Position(vertices + 2 * size_t{stride}));
}

HwPolygonMode Resolve(const SoftVapRenderCopy& copy, bool back) {
  switch (copy.polygonMode) {
    case ResolvedPolygonMode::Points: return HwPolygonMode::Point;
    case ResolvedPolygonMode::Lines: return HwPolygonMode::Line;
    case ResolvedPolygonMode::ByFacing: return copy.polygonModes[back ? 1 : 0];
    default: return HwPolygonMode::Fill;
  }
}

HwPrimitive ListOf(HwPolygonMode mode) {
  switch (mode) {
    case HwPolygonMode::Line: return HwPrimitive::Lines;
    case HwPolygonMode::Fill: return HwPrimitive::Triangles;
    default: return HwPrimitive::Points;
  }
}

uint32_t ReadColor(const std::byte* vertex, uint32_t offset) {
  uint32_t color;
  std::memcpy(&color, vertex + offset, 4);
  return color;
}

void WriteColor(std::byte* vertex, uint32_t offset, uint32_t color) { std::memcpy(vertex + offset, &color, 4); }

bool Offsets(const SoftVapRenderCopy& copy, HwPolygonMode mode) {
  return mode != HwPolygonMode::Fill && copy.polygonOffsetEnable[ToUnderlying(mode)] &&
         (copy.polygonOffsetFactor != 0 || copy.polygonOffsetUnits != 0);
}

/// One loop: `TwoSided` copies every triangle and takes the back colours of back faces; `Flat` gives the vertices
/// that end a line or make a point the provoking vertex's colours.
template <class Index, bool TwoSided, bool Flat>
class Loop {
 public:
  Loop(const TriangleLoopTarget& target, const TriangleLoopCall<Index>& call) : target_(target), call_(call) {}

  void run() {
    const auto& copy = *target_.copy;
    at_ = runStart_ = call_.write;
    if (OutlineCarry* carry = call_.carry) {
      openingQuad_ = carry->openingQuad;
      outlineDrawn_ = carry->open;
      carried_ = !carry->closing.empty();
    }
    for (uint32_t t = 0; t < call_.triangleCount; ++t) {
      const Index* triangle = call_.triangles + 3 * size_t{t};
      const uint8_t winding = call_.windings ? call_.windings[t] : uint8_t{kWindsByItself};
      const bool back =
          winding == kWindsByItself ? TriangleFacing(target_, triangle) : FacesBack(copy, winding == kWindsClockwise);
      const HwPolygonMode mode = Resolve(copy, back);
      const uint8_t edges = call_.edgeFlags ? call_.edgeFlags[t] : kEveryEdge;
      if (t == 0) current_ = mode;
      const bool continues = ContinuesPolygon(call_.mode, call_.firstTriangle + t, edges, openingQuad_);
      if (!continues || mode != current_) endOutline();
      if (mode != current_) {
        flush(ListOf(current_));
        current_ = mode;
      }
      triangleTo(triangle, back, mode, edges);
    }
    endCall();
    flush(ListOf(current_));
  }

 private:
  const std::byte* vertex(uint32_t i) const { return target_.vertices + size_t{i} * target_.stride; }
  uint32_t offset(ColorSlot slot) const { return target_.colorOffsets[slot]; }

  void emit(uint32_t index) { *at_++ = static_cast<Index>(index); }

  void flush(HwPrimitive primitive, bool continuesOutline = false) {
    const auto count = static_cast<uint32_t>(at_ - runStart_);
    if (count && target_.drawRun) {
      const auto byteOffset = call_.drawOffset + static_cast<uint32_t>(reinterpret_cast<const std::byte*>(runStart_) -
                                                                       reinterpret_cast<const std::byte*>(call_.write));
      target_.drawRun(primitive, byteOffset, count, continuesOutline);
    }
    runStart_ = at_;
  }

  /// The side of an outline from corner `fromCorner` (the index that the triangle list gives it) to `toCorner`, drawn
  /// between the vertices `from` and `to`, which may be copies of the corners with other colours or depths.
  struct Side {
    uint32_t fromCorner, toCorner, from, to;
  };

  /// The sides of a triangle that `edges` shows: side k from `from[k]` to `to[k]`, between corners k and k + 1. Where
  /// outlines are joined, they go on the polygon's strip in the order in which they run round it: the conversion puts
  /// each polygon's provoking vertex last in its triangles, so the side that begins a polygon or the second half of a
  /// quad strip's quad is its triangle's third, and the side that closes a quad is its first triangle's third.
  void outline(const Index* corners, const std::array<uint32_t, 3>& from, const std::array<uint32_t, 3>& to,
               uint8_t edges) {
    const auto side = [&](unsigned k) { return Side{corners[k], corners[(k + 1) % 3], from[k], to[k]}; };
    if (!call_.joinedOutlines) {
      for (unsigned k = 0; k < 3; ++k) {
        if (edges >> k & 1) emit(from[k]), emit(to[k]);
      }
      return;
    }
    const bool turned = call_.mode == HwPrimitive::QuadStrip || call_.mode == HwPrimitive::Polygon;
    for (const unsigned k : turned ? std::array{2u, 0u, 1u} : std::array{0u, 1u, 2u}) {
      if (!(edges >> k & 1)) continue;
      if (k == 2 && call_.mode == HwPrimitive::Quads && openingQuad_)
        closing_ = side(k);
      else
        join(side(k));
    }
  }

  /// Adds a side to the polygon's strip, or begins another strip where it does not start where the strip ends: past a
  /// side that is not shown, whose pixels the stipple does not count either.
  void join(const Side& side) {
    if (stripOpen_ && side.fromCorner == stripEnd_) {
      emit(side.to);
    } else {
      endStrip();
      emit(side.from), emit(side.to);
      stripOpen_ = true;
    }
    stripEnd_ = side.toCorner;
  }

  void endStrip() {
    if (std::exchange(stripOpen_, false)) flush(HwPrimitive::LineStrip, std::exchange(outlineDrawn_, true));
  }

  /// Draws what is left of the polygon's outline; the next strip begins another polygon.
  void endOutline() {
    if (closing_) join(*std::exchange(closing_, std::nullopt));
    endStrip();
    if (std::exchange(carried_, false) && target_.drawClosing) {
      call_.carry->open = outlineDrawn_;
      target_.drawClosing();
    }
    outlineDrawn_ = false;
  }

  /// A polygon that the call leaves open may go on in the next one, a clipped piece or the run after it: what it has
  /// drawn and the side that closes it stay in the carry. Any other polygon ends with the call.
  void endCall() {
    OutlineCarry* carry = call_.carry;
    if (!carry || !(call_.mode == HwPrimitive::Polygon || openingQuad_)) {
      endOutline();
      if (carry) carry->open = false, carry->openingQuad = openingQuad_;
      return;
    }
    endStrip();
    if (closing_) {
      const Side side = *std::exchange(closing_, std::nullopt);
      carry->closing.resize(2 * size_t{target_.stride});
      std::memcpy(carry->closing.data(), vertex(side.from), target_.stride);
      std::memcpy(carry->closing.data() + target_.stride, vertex(side.to), target_.stride);
    }
    carry->open = outlineDrawn_;
    carry->openingQuad = openingQuad_;
  }

  /// Copies of `count` vertices; none when the stream has no room or their numbers do not fit the index width.
  std::optional<AppendedVertices> append(const Index* sources, uint32_t count) {
    if (!target_.appendVertices) return std::nullopt;
    const std::optional<AppendedVertices> copies = target_.appendVertices(count);
    if (!copies || uint64_t{copies->first} + count - 1 > std::numeric_limits<Index>::max()) return std::nullopt;
    for (uint32_t k = 0; k < count; ++k)
      std::memcpy(copies->memory + size_t{k} * target_.stride, vertex(sources[k]), target_.stride);
    return copies;
  }

  /// The provoking vertex's front colours, or its back colours for a back face.
  void provokingColors(std::byte* to, const std::array<uint32_t, 4>& colors, bool back) {
    if (offset(kFrontPrimary)) WriteColor(to, offset(kFrontPrimary), colors[back ? kBackPrimary : kFrontPrimary]);
    if (offset(kFrontSecondary))
      WriteColor(to, offset(kFrontSecondary), colors[back ? kBackSecondary : kFrontSecondary]);
  }

  void triangleTo(const Index* tri, bool back, HwPolygonMode mode, uint8_t edges) {
    const Index* corners = tri;
    std::array<Index, 3> offsetCopies{};
    if (Offsets(*target_.copy, mode)) {
      const std::optional<AppendedVertices> copies = append(tri, 3);
      if (!copies) return;
      OffsetOutlineDepth(*target_.copy, mode, copies->memory, target_.stride, 3);
      for (unsigned k = 0; k < 3; ++k) offsetCopies[k] = static_cast<Index>(copies->first + k);
      tri = offsetCopies.data();
    }
    std::array<uint32_t, 4> colors{};
    if constexpr (Flat) {
      for (unsigned slot = 0; slot < 4; ++slot) {
        if (offset(ColorSlot(slot))) colors[slot] = ReadColor(vertex(tri[2]), offset(ColorSlot(slot)));
      }
    }
    if constexpr (TwoSided) {
      const std::optional<AppendedVertices> copies = append(tri, 3);
      if (!copies) return;
      const uint32_t v = copies->first;
      std::byte* stored[3];
      for (unsigned k = 0; k < 3; ++k) stored[k] = copies->memory + size_t{k} * target_.stride;
      if (back) {
        for (std::byte* to : stored) {
          if (offset(kBackPrimary) && offset(kFrontPrimary))
            WriteColor(to, offset(kFrontPrimary), ReadColor(to, offset(kBackPrimary)));
          if (offset(kBackSecondary) && offset(kFrontSecondary))
            WriteColor(to, offset(kFrontSecondary), ReadColor(to, offset(kBackSecondary)));
        }
      }
      switch (mode) {
        case HwPolygonMode::Line:
          // Each side runs from the vertex that starts it, so that the pixel it leaves out is the one where the next
          // side begins; under flat shading the vertex that ends a side carries the provoking vertex's colours.
          if constexpr (Flat) {
            provokingColors(stored[0], colors, back);
            provokingColors(stored[1], colors, back);
          }
          outline(corners, {v, v + 1, v + 2}, {v + 1, v + 2, v}, edges);
          break;
        case HwPolygonMode::Point:
          if constexpr (Flat) {
            provokingColors(stored[0], colors, back);
            provokingColors(stored[1], colors, back);
          }
          for (unsigned k = 0; k < 3; ++k) {
            if (edges >> k & 1) emit(v + k);
          }
          break;
        default: emit(v), emit(v + 1), emit(v + 2); break;
      }
      return;
    }
    if constexpr (Flat) {
      switch (mode) {
        case HwPolygonMode::Line: {
          // The first two vertices end a side each: copies of them with the provoking colours.
          const std::optional<AppendedVertices> copies = append(tri, 2);
          if (!copies) return;
          provokingColors(copies->memory, colors, false);
          provokingColors(copies->memory + target_.stride, colors, false);
          const uint32_t v = copies->first;
          outline(corners, {tri[0], v + 1, tri[2]}, {v + 1, tri[2], v}, edges);
          return;
        }
        case HwPolygonMode::Point: {
          const std::optional<AppendedVertices> copies = append(tri, 2);
          if (!copies) return;
          provokingColors(copies->memory, colors, false);
          provokingColors(copies->memory + target_.stride, colors, false);
          const uint32_t v = copies->first;
          if (edges & 1) emit(v);
          if (edges & 2) emit(v + 1);
          if (edges & 4) emit(tri[2]);
          return;
        }
        default: break;
      }
    }
    switch (mode) {
      case HwPolygonMode::Line: outline(corners, {tri[0], tri[1], tri[2]}, {tri[1], tri[2], tri[0]}, edges); break;
      case HwPolygonMode::Point:
        for (unsigned k = 0; k < 3; ++k) {
          if (edges >> k & 1) emit(tri[k]);
        }
        break;
      default: emit(tri[0]), emit(tri[1]), emit(tri[2]); break;
    }
  }

  const TriangleLoopTarget& target_;
  const TriangleLoopCall<Index>& call_;
  HwPolygonMode current_ = HwPolygonMode::Fill;
  Index* at_ = nullptr;
  Index* runStart_ = nullptr;
  /// The triangle last looked at opens a quad: the side that closes the quad waits for the quad's second triangle.
  bool openingQuad_ = false;
  std::optional<Side> closing_;
  bool stripOpen_ = false;
  uint32_t stripEnd_ = 0;
  /// A strip of the polygon's outline has been drawn.
  bool outlineDrawn_ = false;
  /// The carry holds sides that close the polygon which the call began with.
  bool carried_ = false;
};

template <class Index, bool TwoSided, bool Flat>
void DrawTriangles(const TriangleLoopTarget& target, const TriangleLoopCall<Index>& call) {
  Loop<Index, TwoSided, Flat>(target, call).run();
}

}  // namespace

bool ContinuesPolygon(HwPrimitive mode, uint32_t index, uint8_t edges, bool& openingQuad) {
  // The sides that the conversion added: bits 3 to 5 where the application's flags hide sides too.
  const unsigned diagonals = edges >> 3 ? edges >> 3 & kEveryEdge : ~edges & kEveryEdge;
  const bool opensQuad =
      (mode == HwPrimitive::Quads && (diagonals & 2)) || (mode == HwPrimitive::QuadStrip && (diagonals & 4));
  if (mode == HwPrimitive::Polygon) return index > 0;
  return std::exchange(openingQuad, opensQuad) && !opensQuad;
}

template <class Index>
bool TriangleFacing(const TriangleLoopTarget& target, const Index* triangle) {
  const auto at = [&](unsigned k) { return Position(target.vertices + size_t{triangle[k]} * target.stride); };
  return FacesBack(*target.copy, at(0), at(1), at(2));
}

template <class Index>
TriangleLoop<Index> SelectTriangleLoop(bool twoSided, bool flat) {
  if (twoSided) return flat ? DrawTriangles<Index, true, true> : DrawTriangles<Index, true, false>;
  return flat ? DrawTriangles<Index, false, true> : DrawTriangles<Index, false, false>;
}

void OffsetOutlineDepth(const SoftVapRenderCopy& copy, HwPolygonMode mode, std::byte* vertices, uint32_t stride,
                        uint32_t count) {
  const hw::HwViewport& viewport = copy.viewport;
  const device::OutlineOffsetScale scale{viewport.width / 2.0, viewport.height / 2.0,
                                         (double{viewport.zFar} - viewport.zNear) / 2};
  if (!Offsets(copy, mode) || scale.halfDepth == 0 || count == 0) return;
  const auto clipAt = [&](uint32_t k) {
    std::array<float, 4> p;
    std::memcpy(p.data(), vertices + size_t{k} * stride, sizeof p);
    return p;
  };
  const double slope = device::OutlineOffsetSlope(scale, count, clipAt);
  const double offset = slope * copy.polygonOffsetFactor + copy.polygonOffsetUnits * copy.depthUnit;
  for (uint32_t k = 0; k < count; ++k) {
    std::array<float, 4> p = clipAt(k);
    p[2] = device::OffsetOutlineZ(p[2], p[3], offset, scale.halfDepth);
    std::memcpy(vertices + size_t{k} * stride, p.data(), sizeof p);
  }
}

void KeepPointsWithinTheSides(std::byte* vertices, uint32_t stride, uint32_t count) {
  for (uint32_t k = 0; k < count; ++k) {
    std::array<float, 4> p;
    std::memcpy(p.data(), vertices + size_t{k} * stride, sizeof p);
    device::KeepWithinTheSides(p.data());
    std::memcpy(vertices + size_t{k} * stride, p.data(), sizeof p);
  }
}

HwPolygonMode ClippedPolygonMode(const SoftVapRenderCopy& copy, const std::byte* vertices, uint32_t stride,
                                 uint32_t count, uint8_t winding) {
  bool back = false;
  if (copy.polygonMode == ResolvedPolygonMode::ByFacing && count >= 3)
    back = FacesBack(copy, vertices, stride, winding);
  return Resolve(copy, back);
}

void TakeBackColorsOfBackFace(const SoftVapRenderCopy& copy, const std::array<uint32_t, 4>& colorOffsets,
                              std::byte* vertices, uint32_t stride, uint32_t count, uint8_t winding) {
  if (count < 3 || (colorOffsets[kBackPrimary] == 0 && colorOffsets[kBackSecondary] == 0)) return;
  if (!FacesBack(copy, vertices, stride, winding)) return;
  for (uint32_t k = 0; k < count; ++k) {
    std::byte* vertex = vertices + size_t{k} * stride;
    for (const auto& [front, back] : {std::pair(kFrontPrimary, kBackPrimary), {kFrontSecondary, kBackSecondary}})
      if (colorOffsets[front] && colorOffsets[back])
        WriteColor(vertex, colorOffsets[front], ReadColor(vertex, colorOffsets[back]));
  }
}

template <class Index>
uint32_t BuildPolygonIndices(const SoftVapRenderCopy& copy, ClippedClass type, const std::byte* vertices,
                             uint32_t stride, uint32_t count, uint32_t edgeMask, uint32_t cornerMask, uint32_t base,
                             Index* write, HwPrimitive& primitive, uint8_t winding) {
  uint32_t written = 0;
  const auto emit = [&](uint32_t index) { write[written++] = static_cast<Index>(index); };
  if (type == ClippedClass::Line) {
    for (uint32_t i = 0; i < count; ++i) emit(base + i);
    primitive = HwPrimitive::Lines;
    return written;
  }
  if (type != ClippedClass::Polygon || count == 0) return 0;
  switch (ClippedPolygonMode(copy, vertices, stride, count, winding)) {
    case HwPolygonMode::Fill:
      for (uint32_t i = 0; i < count; ++i) emit(base + i);
      primitive = HwPrimitive::TriangleFan;
      break;
    case HwPolygonMode::Point:
      // The vertices that start a shown side, as points: a clipped polygon in point mode is never filled.
      for (uint32_t i = 0; i < count; ++i) {
        if (cornerMask >> i & 1) emit(base + i);
      }
      primitive = HwPrimitive::Points;
      break;
    case HwPolygonMode::Line:
      for (uint32_t i = 0; i + 1 < count; ++i) {
        if (edgeMask >> i & 1) emit(base + i), emit(base + i + 1);
      }
      if (edgeMask >> (count - 1) & 1) emit(base + count - 1), emit(base);
      primitive = HwPrimitive::Lines;
      break;
  }
  return written;
}

std::optional<IndexSpace> ReserveIndexSpace(SoftVapStreamState& streams, uint32_t bytes) {
  if (!streams.indexPrimary || !streams.owner) return std::nullopt;
  const std::optional<uint32_t> offset = ReserveOutputStreamSpace(bytes, *streams.indexPrimary, streams.indexOverflow,
                                                                  *streams.owner, kIndexOverflowBytes, streams.index);
  StreamBuffer* buffer = streams.currentIndexBuffer();
  if (!offset || !buffer) return std::nullopt;
  return IndexSpace{buffer->block() + *offset, buffer->position() + *offset};
}

template bool TriangleFacing(const TriangleLoopTarget&, const uint16_t*);
template bool TriangleFacing(const TriangleLoopTarget&, const uint32_t*);
template TriangleLoop<uint16_t> SelectTriangleLoop(bool, bool);
template TriangleLoop<uint32_t> SelectTriangleLoop(bool, bool);
template uint32_t BuildPolygonIndices(const SoftVapRenderCopy&, ClippedClass, const std::byte*, uint32_t, uint32_t,
                                      uint32_t, uint32_t, uint32_t, uint16_t*, HwPrimitive&, uint8_t);
template uint32_t BuildPolygonIndices(const SoftVapRenderCopy&, ClippedClass, const std::byte*, uint32_t, uint32_t,
                                      uint32_t, uint32_t, uint32_t, uint32_t*, HwPrimitive&, uint8_t);

}  // namespace vek::jit
