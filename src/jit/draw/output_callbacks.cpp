#include "jit/draw/output_callbacks.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "device/hw_context.h"
#include "device/state/render_state.h"
#include "jit/draw/batch_stream_buffer.h"
#include "jit/draw/triangle_loops.h"

namespace vek::jit {

using hw::HwIndexType;
using hw::HwPrimitive;

namespace {

constexpr uint32_t kIndicesPerPrimitive[4] = {3, 2, 1, 1};
constexpr HwPrimitive kDrawnAs[4] = {HwPrimitive::Triangles, HwPrimitive::Lines, HwPrimitive::Points,
                                     HwPrimitive::Points};

uint32_t IndexBytes(HwIndexType type) { return 2 * static_cast<uint32_t>(type); }

/// Draws `count` indices from byte `offset` of the index stream's current block.
void DrawStreamIndices(SoftVapBatchOutput& batch, HwPrimitive primitive, uint32_t count, uint32_t offset) {
  StreamBuffer* indices = batch.streams->currentIndexBuffer();
  if (!indices || !indices->resource() || count == 0) return;
  device::HwDrawSwVertices(*batch.hardware, primitive, batch.indexType, *indices->resource(),
                           indices->position() + offset, count);
}

/// The GPU reads the processed vertices from the current block of `vertices` from the next draw on.
void ReadVerticesFrom(SoftVapBatchOutput& batch, const StreamBuffer& vertices) {
  *batch.source = {vertices.resource(), vertices.position()};
  batch.hardware->state().markDirty(device::HwDirty::Streams);
}

/// Staged vertices reach the GPU only through the vertex primary: what the staging block holds is copied there before
/// each draw that reads it. False when the primary has no room, and then nothing may be drawn.
bool MoveStagedVertices(SoftVapBatchOutput& batch) {
  SoftVapStreamState& streams = *batch.streams;
  if (!streams.staging) return true;
  if (!FlushOutputStream(streams)) return false;
  ReadVerticesFrom(batch, *streams.vertexPrimary);
  return true;
}

/// A run is drawn from the batch's own blocks, which a clipped polygon may have moved to the overflow buffers.
void ReturnToBatchBlocks(SoftVapBatchOutput& batch) {
  SoftVapStreamState& streams = *batch.streams;
  if (std::exchange(streams.vertex.onOverflow, false)) {
    streams.vertex.newBlock = true;
    if (streams.vertexPrimary) ReadVerticesFrom(batch, *streams.vertexPrimary);
  }
  if (std::exchange(streams.index.onOverflow, false)) streams.index.newBlock = true;
}

template <class Index>
void AddListDepths(SoftVapBatchOutput& batch, const std::byte* list, uint32_t entries) {
  std::vector<Index> indices(entries);
  std::memcpy(indices.data(), list, size_t{entries} * sizeof(Index));
  SelectionDepthList<Index>(*batch.selection, batch.depthRange, batch.vertices, batch.stride, indices);
}

void WriteIndex(std::byte* at, HwIndexType type, uint32_t value) {
  if (type == HwIndexType::Index16) {
    const auto narrow = static_cast<uint16_t>(value);
    std::memcpy(at, &narrow, 2);
  } else {
    std::memcpy(at, &value, 4);
  }
}

template <class Index>
void RunTriangleLoop(SoftVapBatchOutput& batch, const TriangleLoopTarget& target, const IndexSpace& space,
                     uint32_t byteOffset, uint32_t count) {
  const uint32_t firstTriangle = byteOffset / (3 * sizeof(Index));
  const TriangleLoopCall<Index> call{.drawOffset = space.drawOffset,
                                     .triangleCount = count,
                                     .triangles = reinterpret_cast<const Index*>(batch.written + byteOffset),
                                     .write = reinterpret_cast<Index*>(space.write),
                                     .edgeFlags = batch.edgeFlags ? batch.edgeFlags + firstTriangle : nullptr,
                                     .mode = batch.pieceMode,
                                     .joinedOutlines = batch.joinedOutlines};
  const bool twoSided = batch.colorOffsets[2] != 0 || batch.colorOffsets[3] != 0;
  SelectTriangleLoop<Index>(twoSided, !batch.copy->smoothShading)(target, call);
}

/// Triangles whose polygon mode, edge flags or colours need them drawn one by one.
void DrawThroughTriangleLoops(SoftVapBatchOutput& batch, uint32_t byteOffset, uint32_t count) {
  const std::optional<IndexSpace> space = ReserveIndexSpace(*batch.streams, TriangleIndexBytes(count, batch.indexType));
  if (!space) return;
  TriangleLoopTarget target{
      .copy = batch.copy, .vertices = batch.vertices, .stride = batch.stride, .colorOffsets = batch.colorOffsets};
  // Copies of vertices go behind the batch's own, in its block of the vertex stream. Processor memory may move as it
  // grows, and the loop then reads the batch's vertices where they are now.
  target.appendVertices = [&](uint32_t copies) -> std::optional<AppendedVertices> {
    StreamBuffer& vertices = *batch.streams->currentVertexBuffer();
    const std::optional<uint32_t> offset = vertices.append(copies * batch.stride);
    if (!offset) return std::nullopt;
    target.vertices = batch.vertices = vertices.block();
    return AppendedVertices{vertices.block() + *offset, *offset / batch.stride};
  };
  target.drawRun = [&](HwPrimitive primitive, uint32_t drawOffset, uint32_t indices, bool continuesOutline) {
    StreamBuffer* stream = batch.streams->currentIndexBuffer();
    if (!stream || !stream->resource() || !indices || !MoveStagedVertices(batch)) return;
    if (primitive == HwPrimitive::LineStrip) batch.hardware->state().validation().continuesStrip = continuesOutline;
    device::HwDrawSwVertices(*batch.hardware, primitive, batch.indexType, *stream->resource(), drawOffset, indices);
  };
  if (batch.indexType == HwIndexType::Index16)
    RunTriangleLoop<uint16_t>(batch, target, *space, byteOffset, count);
  else
    RunTriangleLoop<uint32_t>(batch, target, *space, byteOffset, count);
}

/// Each of `count` primitives as a quad of two triangles, whose four vertices are appended behind the batch's own:
/// `expand(k, sextet, offset)` writes quad k's vertices from byte `offset` of the stream's block on, where the six
/// indices of its triangles number them. False when the stream has no room or the indices cannot number the vertices.
template <class Index, class Expand>
bool DrawAsQuads(SoftVapBatchOutput& batch, uint32_t count, Expand expand) {
  const uint32_t stride = batch.stride;
  StreamBuffer& stream = *batch.streams->vertexPrimary;
  const uint64_t vertexBytes = uint64_t{4} * count * stride;
  if (count == 0 || vertexBytes > UINT32_MAX) return false;
  // Numbers past the largest index would wrap round.
  const uint64_t firstNumber = stream.lastSize() / stride;
  if (firstNumber + uint64_t{4} * count > uint64_t{std::numeric_limits<Index>::max()} + 1) return false;
  const std::optional<uint32_t> offset = stream.append(static_cast<uint32_t>(vertexBytes));
  if (!offset) return false;
  const std::optional<IndexSpace> space = ReserveIndexSpace(*batch.streams, 6 * count * sizeof(Index));
  if (!space) return false;
  auto* sextets = reinterpret_cast<Index*>(space->write);
  for (uint32_t k = 0; k < count; ++k) {
    Index* sextet = sextets + size_t{6} * k;
    const auto b = static_cast<Index>(*offset / stride + 4 * k);
    const Index corners[6] = {b, Index(b + 1), Index(b + 2), Index(b + 2), Index(b + 1), Index(b + 3)};
    std::memcpy(sextet, corners, sizeof corners);
    expand(k, sextet, *offset + size_t{4} * k * stride);
  }
  if (StreamBuffer* indices = batch.streams->currentIndexBuffer(); indices && indices->resource())
    device::HwDrawSwVertices(*batch.hardware, HwPrimitive::Triangles, batch.indexType, *indices->resource(),
                             space->drawOffset, 6 * count);
  return true;
}

/// Each of `count` segments (pairs of `list`) as two triangles of the line's width. False when the stream has no room
/// or 16-bit indices cannot number them; the lines are then drawn as they are.
template <class Index>
bool DrawWideLines(SoftVapBatchOutput& batch, const Index* list, uint32_t count, const std::byte* vertices) {
  // A clipped line's ends are read where the clipper left them, the others from the batch's processed vertices.
  const std::byte* processed = vertices ? vertices : batch.vertices;
  float distance = 0;
  return DrawAsQuads<Index>(batch, count, [&](uint32_t k, const Index* sextet, size_t) {
    if (!batch.connectedLines) distance = 0;
    ExpandWideLine<Index>(*batch.wideLines, batch.stride, batch.streams->vertexPrimary->block(), processed, sextet,
                          list[2 * k], list[2 * k + 1], batch.patternOffset, distance);
  });
}

bool DrawWideLineList(SoftVapBatchOutput& batch, uint32_t byteOffset, uint32_t count) {
  if (batch.indexType == HwIndexType::Index16)
    return DrawWideLines(batch, reinterpret_cast<const uint16_t*>(batch.written + byteOffset), count, nullptr);
  return DrawWideLines(batch, reinterpret_cast<const uint32_t*>(batch.written + byteOffset), count, nullptr);
}

/// `count` segments of a strip or loop, from byte `byteOffset` of the run's list, as line strips: one for each run of
/// segments that start where the one before ended. The GPU's stipple pattern restarts with every separate line, and
/// must run on round the corners as it does on the GPU's own road. The strips take no more room than the pairs.
template <class Index>
void DrawJoinedLines(SoftVapBatchOutput& batch, uint32_t byteOffset, uint32_t count) {
  const auto* pairs = reinterpret_cast<const Index*>(batch.written + byteOffset);
  auto* out = reinterpret_cast<Index*>(batch.indexBlock + byteOffset);
  uint32_t written = 0, stripStart = 0;
  const auto drawStrip = [&] {
    DrawStreamIndices(batch, HwPrimitive::LineStrip, written - stripStart,
                      byteOffset + stripStart * static_cast<uint32_t>(sizeof(Index)));
    stripStart = written;
  };
  for (uint32_t k = 0; k < count; ++k) {
    const Index from = pairs[2 * size_t{k}], to = pairs[2 * size_t{k} + 1];
    if (k == 0 || from != pairs[2 * size_t{k} - 1]) {
      if (k != 0) drawStrip();
      out[written++] = from;
    }
    out[written++] = to;
  }
  drawStrip();
}

/// Each of `count` points (`list`'s entries, or the batch's first vertices without one) as a square of two triangles.
/// False when the stream has no room or 16-bit indices cannot number them; the points are then drawn as they are.
template <class Index>
bool DrawPointSprites(SoftVapBatchOutput& batch, const Index* list, uint32_t count) {
  if (batch.processedCount == 0) return false;
  return DrawAsQuads<Index>(batch, count, [&](uint32_t k, const Index*, size_t offset) {
    // An index outside the processed range reads its last vertex, as the assembly does.
    const uint32_t point = std::min<uint32_t>(list ? list[k] : k, batch.processedCount - 1);
    ExpandPointSprite(*batch.pointSprites, batch.stride, batch.streams->vertexPrimary->block() + offset,
                      batch.vertices + size_t{point} * batch.stride);
  });
}

bool DrawPointSpriteList(SoftVapBatchOutput& batch, uint32_t type, uint32_t byteOffset, uint32_t count) {
  const std::byte* list = type == 3 ? batch.written + byteOffset : nullptr;
  if (batch.indexType == HwIndexType::Index16)
    return DrawPointSprites(batch, reinterpret_cast<const uint16_t*>(list), count);
  return DrawPointSprites(batch, reinterpret_cast<const uint32_t*>(list), count);
}

/// A balanced draw's triangle list: those with a vertex that may show go to the GPU as 32-bit indices into its own
/// streams, and its vertex program transforms them.
void DrawSurvivingTriangles(void* owner, const std::byte*, const uint32_t* clipCodes, void*, const void* inputIndices,
                            uint32_t* writtenIndices, uint32_t indexCount, uint32_t lowestIndex) {
  auto& batch = *static_cast<SoftVapBatchOutput*>(owner);
  *writtenIndices = 0;
  StreamBuffer* stream = batch.streams->currentIndexBuffer();
  if (!stream || !stream->resource() || !batch.indexBlock || batch.processedCount == 0) return;
  const auto read = [&](uint32_t at) -> uint32_t {
    if (batch.indexType == HwIndexType::Index16) {
      uint16_t value;
      std::memcpy(&value, static_cast<const std::byte*>(inputIndices) + size_t{at} * 2, 2);
      return value;
    }
    uint32_t value;
    std::memcpy(&value, static_cast<const std::byte*>(inputIndices) + size_t{at} * 4, 4);
    return value;
  };
  uint32_t written = 0;
  for (uint32_t t = 0; t + 3 <= indexCount; t += 3) {
    std::array<uint32_t, 3> vertex{};
    uint32_t all = ~0u;
    for (uint32_t v = 0; v < 3; ++v) {
      vertex[v] = read(t + v);
      // An index outside the processed range reads its last vertex, as the assembly does.
      const uint32_t p = vertex[v] - lowestIndex;
      all &= clipCodes[vertex[v] < lowestIndex || p >= batch.processedCount ? batch.processedCount - 1 : p];
    }
    // Every vertex beyond one plane: nothing of it can show.
    if (all & kClipRejectMask) continue;
    for (uint32_t v = 0; v < 3; ++v)
      WriteIndex(batch.indexBlock + size_t{written++} * 4, HwIndexType::Index32, batch.gpuFirst + vertex[v]);
  }
  *writtenIndices = written;
  if (written == 0) return;
  // The GPU's own program reads the draw's streams, not the processor's vertices.
  const device::VertexPathScope hardwareVertices(*batch.hardware, false);
  device::HwDrawSwVertices(*batch.hardware, HwPrimitive::Triangles, HwIndexType::Index32, *stream->resource(),
                           stream->position(), written);
}

/// A clipped polygon's shown sides, from its first vertex round, as line strips: one for each run of sides that follow
/// each other. The first starts the stipple pattern, as a polygon does; a strip after a hidden side goes on with it.
template <class Index>
void DrawOutlineStrips(SoftVapBatchOutput& batch, const IndexSpace& space, uint32_t count, uint32_t edgeMask,
                       uint32_t base) {
  StreamBuffer* indices = batch.streams->currentIndexBuffer();
  if (!indices || !indices->resource()) return;
  auto* out = reinterpret_cast<Index*>(space.write);
  uint32_t written = 0, stripStart = 0;
  bool drawn = false;
  const auto drawStrip = [&] {
    if (written == stripStart) return;
    batch.hardware->state().validation().continuesStrip = std::exchange(drawn, true);
    device::HwDrawSwVertices(*batch.hardware, HwPrimitive::LineStrip, batch.indexType, *indices->resource(),
                             space.drawOffset + stripStart * static_cast<uint32_t>(sizeof(Index)),
                             written - stripStart);
    stripStart = written;
  };
  for (uint32_t i = 0; i < count; ++i) {
    if (!(edgeMask >> i & 1)) {
      drawStrip();
      continue;
    }
    if (written == stripStart) out[written++] = static_cast<Index>(base + i);
    out[written++] = static_cast<Index>(base + (i + 1) % count);
  }
  drawStrip();
}

void DrawClippedOutline(SoftVapBatchOutput& batch, const IndexSpace& space, uint32_t count, uint32_t edgeMask,
                        uint32_t base) {
  if (batch.indexType == HwIndexType::Index16) return DrawOutlineStrips<uint16_t>(batch, space, count, edgeMask, base);
  DrawOutlineStrips<uint32_t>(batch, space, count, edgeMask, base);
}

}  // namespace

JitOutputCallbacks SoftVapOutputCallbacks(SoftVapBatchOutput& batch) {
  return {.owner = &batch,
          .drawRun = DrawPrimitiveList,
          .drawPolygon = DrawClippedPolygon,
          .triangles = batch.gpuTriangles ? DrawSurvivingTriangles : nullptr};
}

void DrawPrimitiveList(void* owner, uint32_t type, uint32_t byteOffset, uint32_t count) {
  auto& batch = *static_cast<SoftVapBatchOutput*>(owner);
  if (count == 0 || type > 3) return;
  ReturnToBatchBlocks(batch);
  const uint32_t entries = kIndicesPerPrimitive[type] * count;
  if (batch.selecting) {
    batch.selection->hit = true;
    if (type == 2)
      return SelectionDepthPolygon(*batch.selection, batch.depthRange, batch.vertices, batch.stride, count);
    if (batch.indexType == HwIndexType::Index16)
      return AddListDepths<uint16_t>(batch, batch.written + byteOffset, entries);
    return AddListDepths<uint32_t>(batch, batch.written + byteOffset, entries);
  }
  if (type >= 2 && batch.pointSprites && DrawPointSpriteList(batch, type, byteOffset, count)) return;
  if (type == 0 && batch.triangleLoops) return DrawThroughTriangleLoops(batch, byteOffset, count);
  if (type == 1 && batch.wideLines && DrawWideLineList(batch, byteOffset, count)) return;
  if (type == 1 && batch.joinedStipple) {
    if (batch.indexType == HwIndexType::Index16) return DrawJoinedLines<uint16_t>(batch, byteOffset, count);
    return DrawJoinedLines<uint32_t>(batch, byteOffset, count);
  }
  if (type == 2) {
    // The first vertices in their own order: the batch's block numbers them.
    for (uint32_t v = 0; v < count; ++v)
      WriteIndex(batch.indexBlock + size_t{v} * IndexBytes(batch.indexType), batch.indexType, v);
  } else {
    std::memcpy(batch.indexBlock + byteOffset, batch.written + byteOffset,
                size_t{entries} * IndexBytes(batch.indexType));
  }
  DrawStreamIndices(batch, kDrawnAs[type], entries, byteOffset);
}

void DrawClippedPolygon(void* owner, const std::byte* vertices, uint32_t type, uint32_t count, uint32_t stride,
                        uint32_t edgeMask, uint32_t cornerMask) {
  auto& batch = *static_cast<SoftVapBatchOutput*>(owner);
  if (count == 0 || (type == 0 && count < 3) || (type == 1 && count != 2)) return;
  if (batch.selecting) {
    batch.selection->hit = true;
    return SelectionDepthPolygon(*batch.selection, batch.depthRange, vertices, stride, count);
  }
  if (type == 1 && batch.wideLines) {
    ReturnToBatchBlocks(batch);
    const bool drawn = batch.indexType == HwIndexType::Index16
                           ? DrawWideLines(batch, std::array<uint16_t, 2>{0, 1}.data(), 1, vertices)
                           : DrawWideLines(batch, std::array<uint32_t, 2>{0, 1}.data(), 1, vertices);
    if (drawn) return;
  }
  SoftVapStreamState& streams = *batch.streams;
  // Staged vertices stay in processor memory, which grows; the others may go on in the overflow buffer.
  const std::optional<uint32_t> vertexOffset =
      streams.staging ? streams.stagingBuffer->append(count * stride)
                      : ReserveOutputStreamSpace(count * stride, *streams.vertexPrimary, streams.vertexOverflow,
                                                 *batch.hardware, kVertexStreamBytes, streams.vertex);
  // A polygon that finds no room is left out; nothing past a buffer is written.
  if (!vertexOffset) return;
  StreamBuffer& vertexBuffer = *streams.currentVertexBuffer();
  if (streams.staging) batch.vertices = vertexBuffer.block();
  if (streams.vertex.newBlock) ReadVerticesFrom(batch, vertexBuffer);
  std::byte* copied = vertexBuffer.block() + *vertexOffset;
  std::memcpy(copied, vertices, size_t{count} * stride);
  if (type == 0) {
    const hw::HwPolygonMode mode = ClippedPolygonMode(*batch.copy, copied, stride, count);
    OffsetOutlineDepth(*batch.copy, mode, copied, stride, count);
    if (mode != hw::HwPolygonMode::Fill)
      TakeBackColorsOfBackFace(*batch.copy, batch.colorOffsets, copied, stride, count);
  }
  const uint32_t firstVertex = *vertexOffset / stride;

  // Room for a fan of the polygon, or for its outline.
  const uint32_t entries = std::max(3 * (count - 2 * (type == 0)), 2 * count);
  const std::optional<IndexSpace> space = ReserveIndexSpace(streams, entries * IndexBytes(batch.indexType));
  if (!space) return;
  if (type == 0 && batch.stippledOutlines &&
      ClippedPolygonMode(*batch.copy, vertices, stride, count) == hw::HwPolygonMode::Line) {
    if (MoveStagedVertices(batch)) DrawClippedOutline(batch, *space, count, edgeMask, firstVertex);
    return;
  }
  HwPrimitive primitive = HwPrimitive::Triangles;
  const auto kind = static_cast<ClippedClass>(type);
  const uint32_t written = batch.indexType == HwIndexType::Index16
                               ? BuildPolygonIndices(*batch.copy, kind, vertices, stride, count, edgeMask, cornerMask,
                                                     firstVertex, reinterpret_cast<uint16_t*>(space->write), primitive)
                               : BuildPolygonIndices(*batch.copy, kind, vertices, stride, count, edgeMask, cornerMask,
                                                     firstVertex, reinterpret_cast<uint32_t*>(space->write), primitive);
  StreamBuffer* indices = streams.currentIndexBuffer();
  if (written && indices->resource() && MoveStagedVertices(batch))
    device::HwDrawSwVertices(*batch.hardware, primitive, batch.indexType, *indices->resource(), space->drawOffset,
                             written);
}

}  // namespace vek::jit
