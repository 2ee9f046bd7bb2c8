// Triangles that need work one by one after the processor has run their vertices: the polygon mode (by facing when
// front and back differ), edge flags, back colours for back faces and flat colours. A loop writes a new index list,
// and where colours must change copies of vertices, and draws each run of one polygon mode in triangle order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "jit/draw/render_copy.h"

namespace vek::jit {

struct SoftVapStreamState;

/// Vertex copies appended after a batch's processed vertices: where to write them, and the number of the first.
struct AppendedVertices {
  std::byte* memory = nullptr;
  uint32_t first = 0;
};

/// The outline of the quad or polygon that a batch is drawing, carried from one run or clipped piece of its list to the
/// next: the clipper hands a polygon's triangles over in several calls, and the stipple pattern runs on round it.
struct OutlineCarry {
  /// A strip of the polygon has been drawn: the next one goes on with its pattern.
  bool open = false;
  /// The last triangle opened a quad, whose second triangle is still to come.
  bool openingQuad = false;
  /// Sides that close the polygon once its later triangles are drawn: one strip of whole vertex records.
  std::vector<std::byte> closing;
};

/// Whether triangle `index` of a list made of `mode`, whose edge byte is `edges`, goes on with the polygon of the
/// triangle before it: the second triangle of a quad right after the first, and every triangle of a polygon after its
/// first. `openingQuad` says whether the one before opened a quad, and is set for this one.
bool ContinuesPolygon(hw::HwPrimitive mode, uint32_t index, uint8_t edges, bool& openingQuad);

/// The batch that a loop draws from and into.
struct TriangleLoopTarget {
  const SoftVapRenderCopy* copy = nullptr;
  /// Processed vertex i is at `vertices + i x stride` and starts with its clip-space position.
  const std::byte* vertices = nullptr;
  uint32_t stride = 0;
  /// Front primary, front secondary, back primary, back secondary; 0 for none.
  std::array<uint32_t, 4> colorOffsets{};
  /// Room for `count` copies in the batch's block of the vertex stream; none when there is none.
  std::function<std::optional<AppendedVertices>(uint32_t count)> appendVertices;
  /// Draws `count` indices from byte `byteOffset` of the index stream. A line strip that `continuesOutline` goes on
  /// with the polygon of the strip before, whose stipple pattern runs on into it; any other starts the pattern again.
  std::function<void(hw::HwPrimitive primitive, uint32_t byteOffset, uint32_t count, bool continuesOutline)> drawRun;
  /// Draws the sides that the carry holds to close a polygon that an earlier call began, once the polygon ends.
  std::function<void()> drawClosing;
};

/// The loop's arguments: `triangles` holds three indices a triangle, `write` room for 8 t + 4 indices (see
/// `TriangleIndexBytes`) at draw offset `drawOffset`; `edgeFlags` one byte a triangle, or null for every edge.
template <class Index>
struct TriangleLoopCall {
  uint32_t drawOffset = 0;
  uint32_t triangleCount = 0;
  const Index* triangles = nullptr;
  Index* write = nullptr;
  const uint8_t* edgeFlags = nullptr;
  /// How the polygon of each triangle winds, a `JitPolygonWinding` each; null where each triangle winds by itself.
  const uint8_t* windings = nullptr;
  /// The mode that the triangles were made of. With `joinedOutlines` each polygon's outline goes to the GPU as a line
  /// strip, its sides in the order in which they run round it, so that the line stipple runs on round it as well.
  hw::HwPrimitive mode = hw::HwPrimitive::Triangles;
  bool joinedOutlines = false;
  /// The place of the first triangle in its polygon's list: where `triangles` begins in the batch's list, counted on
  /// past the pieces before where a polygon is drawn in several. And the outline carried from the call before; with
  /// none, the triangles' polygons begin and end within the call.
  uint32_t firstTriangle = 0;
  OutlineCarry* carry = nullptr;
};

template <class Index>
using TriangleLoop = void (*)(const TriangleLoopTarget& target, const TriangleLoopCall<Index>& call);

/// The loop for the batch: two-sided when it has a back colour, flat when the shading is.
template <class Index>
TriangleLoop<Index> SelectTriangleLoop(bool twoSided, bool flat);

/// Bytes of index space that a loop over `triangles` may write.
constexpr uint32_t TriangleIndexBytes(uint32_t triangles, hw::HwIndexType type) {
  return (4 * triangles + 2) * 4 * static_cast<uint32_t>(type);
}

/// True when the triangle faces back: its winding, without dividing by w, is not the front face's.
template <class Index>
bool TriangleFacing(const TriangleLoopTarget& target, const Index* triangle);

/// Index space in the index stream: where to write, and the offset that the GPU draw is given for it.
struct IndexSpace {
  std::byte* write = nullptr;
  uint32_t drawOffset = 0;
};
inline constexpr uint32_t kIndexOverflowBytes = 512 * 1024;
/// None when neither the index stream nor its overflow has room: nothing of the batch may then be drawn.
std::optional<IndexSpace> ReserveIndexSpace(SoftVapStreamState& streams, uint32_t bytes);

/// The GPU offsets the depth of the polygons that it fills; a polygon that the processor turns into outlines or points
/// gets the same offset in its vertices' clip-space z, from the slope of its first triangle that has an area.
void OffsetOutlineDepth(const SoftVapRenderCopy& copy, hw::HwPolygonMode mode, std::byte* vertices, uint32_t stride,
                        uint32_t count);

/// The corners of a clipped polygon drawn as points go onto the sides of the view where rounding left them beyond.
void KeepPointsWithinTheSides(std::byte* vertices, uint32_t stride, uint32_t count);

/// How a clipped polygon of `count` vertices is drawn: by its facing when the two faces' modes differ. `winding` is
/// that of the polygon that it was cut from, a `JitPolygonWinding`; where that is by itself, its first corners give
/// it.
hw::HwPolygonMode ClippedPolygonMode(const SoftVapRenderCopy& copy, const std::byte* vertices, uint32_t stride,
                                     uint32_t count, uint8_t winding = kWindsByItself);

/// A clipped polygon drawn as lines or points has lost the facing by which the GPU takes a polygon's colours: when it
/// faces back, its vertices (`count` of them at `vertices`) take their back colours in place of the front ones.
void TakeBackColorsOfBackFace(const SoftVapRenderCopy& copy, const std::array<uint32_t, 4>& colorOffsets,
                              std::byte* vertices, uint32_t stride, uint32_t count, uint8_t winding = kWindsByItself);

/// The clipper's primitive classes.
enum class ClippedClass : uint32_t { Polygon, Line };

/// The indices of one clipped polygon of `count` vertices numbered from `base`, whose edge mask has bit i for the
/// side from vertex i to the next and whose corner mask has bit i for vertex i: a fan when filled, its shown
/// vertices as points, its shown sides as lines. The count
/// written, and the primitive to draw them as in `primitive`; 0 for a class that is neither.
template <class Index>
uint32_t BuildPolygonIndices(const SoftVapRenderCopy& copy, ClippedClass type, const std::byte* vertices,
                             uint32_t stride, uint32_t count, uint32_t edgeMask, uint32_t cornerMask, uint32_t base,
                             Index* write, hw::HwPrimitive& primitive, uint8_t winding = kWindsByItself);

}  // namespace vek::jit
