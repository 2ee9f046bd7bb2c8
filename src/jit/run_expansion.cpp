#include "jit/run_expansion.h"

#include <algorithm>
#include <array>

#include "jit/jit_context.h"
#include "jit/primitive_clipper.h"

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

const KindShape& KindShapeOf(const ExpandedType& type) { return kShapes[static_cast<uint32_t>(type.kind)]; }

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

/// The run's first vertex as its list names it, and its last.
struct ListRange {
  uint32_t lowest = 0;
  uint32_t highest = 0;
};

ListRange RangeOf(const std::byte* list, uint32_t indexSize, uint32_t entries) {
  if (!entries) return {};
  ListRange range{0xFFFFFFFF, 0};
  for (uint32_t k = 0; k < entries; ++k) {
    const uint32_t index = JitReadIndex(list, indexSize, k);
    range.lowest = std::min(range.lowest, index);
    range.highest = std::max(range.highest, index);
  }
  return range;
}

/// Restores what the chained runs change of the caller's request and run.
struct ChainedScope {
  JitState& state;
  JitRunRequest saved = state.request;
  uint32_t runFlags = state.runFlags;
  uint32_t requestFlags = state.requestFlags;
  ~ChainedScope() {
    JitRunRequest& request = state.request;
    const uint32_t written = request.primitivesWritten, toClip = request.primitivesToClip;
    request = saved;
    request.primitivesWritten = written;
    request.primitivesToClip = toClip;
    state.runFlags = runFlags;
    state.requestFlags = requestFlags;
    state.programSlot = 0;
  }
};

/// The two chained runs over an adjacency source. The request's program runs over the vertices that the expanded list
/// names, each into the output buffer; the source's program then runs once per entry of the list, its inputs gathered
/// from the vertex the entry names, into the bound outputs, whose vertices are then drawn in order as the basic
/// primitives. `entries` is the list's length, `room` what the list may hold.
JitResult RunChained(JitState& state, const ExpandedType& type, uint32_t entries, size_t room) {
  JitRunRequest& request = state.request;
  const JitAdjacencySource& source = *request.adjacencySource;
  if (source.basicOperation != type.basic) return JitResult::Failed;
  const JitStageProgram* first = request.program ? request.program->slots[0].program : nullptr;
  const JitStageProgram* second = source.program ? source.program->program : nullptr;
  if (!first || !second || second->ilStageMode != 2) return JitResult::Unsupported;
  // The output buffer holds one stream of vertices: an output of another stream would have nowhere to go.
  if (std::any_of(first->outputs.begin(), first->outputs.end(),
                  [](const JitOutputRecord& output) { return output.fill == JitFill::Stream && output.stream != 0; }))
    return JitResult::Unsupported;
  request.primitivesWritten = request.primitivesToClip = 0;
  if (!entries) return JitResult::Ok;
  ChainedScope scope{state};
  JitBuffer& list = state.extraBuffer;
  const uint32_t size = request.indexSize;
  const ListRange range = RangeOf(list.data, size, entries);

  // The first run: every vertex that the list names, index i being vertex i from the run's first vertex and offset.
  const int64_t start = int64_t{scope.saved.firstVertex} + scope.saved.vertexOffset;
  request.firstVertex = static_cast<uint32_t>(std::max<int64_t>(start, 0) + range.lowest);
  state.programSlot = 0;
  state.vertexCount = range.highest - range.lowest + 1;
  state.runFlags = kRunOutputToBuffer;
  state.requestFlags = 0;
  if (const JitResult result = RunVertexBatch(state); result != JitResult::Ok) return result;

  // The chained run takes whole groups: the last is filled up with its last entry, whose vertex is written twice.
  const uint32_t lanes = state.laneCount;
  const uint32_t padded = (entries + lanes - 1) / lanes * lanes;
  if (size_t{padded} * size > room) return JitResult::OutOfMemory;
  const uint32_t last = JitReadIndex(list.data, size, entries - 1);
  for (uint32_t k = entries; k < padded; ++k) JitWriteIndex(list.data, size, k, last);
  request.program = source.program;
  request.inputIndices = list.data;
  request.lowestIndex = range.lowest;
  request.highestIndex = range.highest;
  request.vertexOffset = -static_cast<int32_t>(range.lowest);
  request.firstVertex = 0;
  state.programSlot = 4;
  state.vertexCount = padded;
  state.runFlags = scope.runFlags & ~uint32_t{kRunOutputToBuffer | kRunNoTail};
  state.requestFlags = scope.requestFlags;
  if (const JitResult result = RunVertexBatch(state); result != JitResult::Ok) return result;

  const uint32_t primitives = entries / KindShapeOf(type).keptCount;
  request.primitivesWritten = primitives;
  if (scope.saved.flags & kRunOpNoIndices) return JitResult::Ok;
  for (uint32_t k = 0; k < entries && scope.saved.outputIndices; ++k)
    JitWriteIndex(scope.saved.outputIndices, size, k, k);
  if (state.output.drawRun) state.output.drawRun(state.output.owner, type.basic, 0, primitives);
  return JitResult::Ok;
}

}  // namespace

JitResult ExpandAndRun(JitState& state) {
  JitRunRequest& request = state.request;
  const ExpandedType& type = kTypes[request.operation];
  const KindShape& shape = kShapes[static_cast<uint32_t>(type.kind)];
  if (request.indexSize != 2 && request.indexSize != 4) return JitResult::Unsupported;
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
  // Chained runs fill the last group up to whole lanes.
  const size_t room = (entries + kRunLanes) * request.indexSize;
  if (JitBufferReserve(list, room) != JitResult::Ok) return JitResult::OutOfMemory;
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
  if (request.adjacencySource) return RunChained(state, type, static_cast<uint32_t>(entries), room);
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
