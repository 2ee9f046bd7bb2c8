#include "jit/run_expansion.h"

#include <algorithm>
#include <array>

#include "jit/clipper.h"
#include "jit/context.h"

namespace vek::jit {
namespace {

/// The shapes that a primitive's vertices come in: a point, a line, a triangle, and the lines and triangles with
/// their adjacent vertices between.
enum class Kind : uint8_t { Point, Line, Triangle, LineAdjacency, TriangleAdjacency };

struct KindShape {
  uint32_t vertices;            ///< Of one primitive.
  uint32_t step;                ///< From one primitive of a strip to the next.
  std::array<uint8_t, 3> kept;  ///< The positions of the vertices that the basic primitive keeps.
  uint32_t keptCount;
};
constexpr KindShape kShapes[] = {
    {1, 1, {0}, 1}, {2, 1, {0, 1}, 2}, {3, 1, {0, 1, 2}, 3}, {4, 1, {1, 2}, 2}, {6, 2, {0, 2, 4}, 3},
};

struct ExpandedType {
  Kind kind;
  bool strip;
  uint32_t basic;  ///< The operation that runs the expanded list.
};
constexpr ExpandedType kTypes[kRunOperations] = {
    {Kind::Triangle, false, 0},
    {Kind::Line, false, 1},
    {Kind::Point, false, 2},
    {Kind::Point, false, 3},
    {Kind::Point, false, 3},
    {Kind::Line, false, 1},
    {Kind::Line, true, 1},
    {Kind::Triangle, false, 0},
    {Kind::Triangle, true, 0},
    {Kind::LineAdjacency, false, 1},
    {Kind::LineAdjacency, true, 1},
    {Kind::TriangleAdjacency, false, 0},
    {Kind::TriangleAdjacency, true, 0},
};

/// The position in the source list of vertex `v` of primitive `k` of a strip that starts at `base`. Every second
/// triangle of a strip swaps its first two vertices, so that the whole strip keeps one winding and each triangle its
/// last vertex; the middle and the ends of a strip with adjacency differ only in the adjacent vertices, which are left
/// out.
uint32_t SourcePosition(const ExpandedType& type, uint32_t base, uint32_t k, uint32_t v) {
  const KindShape& shape = kShapes[static_cast<uint32_t>(type.kind)];
  const bool triangle = type.kind == Kind::Triangle || type.kind == Kind::TriangleAdjacency;
  if (type.strip && triangle && (k & 1) && v < 2) v ^= 1;
  return base + (type.strip ? k * shape.step : k * shape.vertices) + shape.kept[v];
}

}  // namespace

JitResult ExpandAndRun(JitState& state) {
  JitRunRequest& request = state.request;
  const ExpandedType& type = kTypes[request.operation];
  const KindShape& shape = kShapes[static_cast<uint32_t>(type.kind)];
  if (request.indexSize != 2 && request.indexSize != 4) return JitResult::Unsupported;
  // PENDING(jit): the chained runs over a second adjacency source.
  if (request.adjacencySource) return JitResult::Unsupported;
  // A strip of n primitives spans (n - 1) steps and one primitive; strips follow each other in the source.
  const uint32_t strips = type.strip ? std::max(request.stripCount, 1u) : 1;
  const uint64_t perStrip = request.count;
  const uint64_t stripVertices =
      type.strip ? (perStrip ? (perStrip - 1) * shape.step + shape.vertices : 0) : perStrip * shape.vertices;
  const uint64_t entries = uint64_t{strips} * perStrip * shape.keptCount;
  const uint64_t sourceVertices = uint64_t{strips} * stripVertices;
  const uint32_t largest = request.indexSize == 2 ? 0xFFFF : 0xFFFFFFFF;
  if (entries > (uint64_t{1} << 28) || (!request.inputIndices && sourceVertices > uint64_t{largest} + 1))
    return JitResult::Unsupported;
  JitBuffer& list = state.extraBuffer;
  if (JitBufferReserve(list, entries * request.indexSize) != JitResult::Ok) return JitResult::OutOfMemory;
  size_t at = 0;
  for (uint32_t s = 0; s < strips; ++s) {
    const auto base = static_cast<uint32_t>(s * stripVertices);
    for (uint32_t k = 0; k < perStrip; ++k)
      for (uint32_t v = 0; v < shape.keptCount; ++v) {
        const uint32_t position = SourcePosition(type, base, k, v);
        const uint32_t index =
            request.inputIndices ? JitReadIndex(request.inputIndices, request.indexSize, position) : position;
        JitWriteIndex(list.data, request.indexSize, at++, index);
      }
  }
  // A list of the run's own vertices numbers them from its first, so its range is known; an index list's is found.
  if (request.inputIndices) {
    request.flags |= kRunOpIndexRange;
  } else {
    request.lowestIndex = 0;
    request.highestIndex = sourceVertices ? static_cast<uint32_t>(sourceVertices - 1) : 0;
    request.flags &= ~uint32_t{kRunOpIndexRange};
  }
  request.inputIndices = list.data;
  request.count = static_cast<uint32_t>(strips * perStrip);
  request.operation = type.basic;
  return RunOperations(JitRunGroup::Sse2)[type.basic](state);
}

}  // namespace vek::jit
