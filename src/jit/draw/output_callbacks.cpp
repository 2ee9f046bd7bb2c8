#include "jit/draw/output_callbacks.h"

#include <algorithm>
#include <bit>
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

/// Copies `count` vertices of `stride` bytes behind what the vertex stream holds; none when it has no room.
std::optional<AppendedVertices> CopyToVertexStream(SoftVapBatchOutput& batch, const std::byte* vertices, uint32_t count,
                                                   uint32_t stride) {
  SoftVapStreamState& streams = *batch.streams;
  // Staged vertices stay in processor memory, which grows; the others may go on in the overflow buffer.
  const std::optional<uint32_t> offset =
      streams.staging ? streams.stagingBuffer->append(count * stride)
                      : ReserveOutputStreamSpace(count * stride, *streams.vertexPrimary, streams.vertexOverflow,
                                                 *batch.hardware, kVertexStreamBytes, streams.vertex);
  if (!offset) return std::nullopt;
  StreamBuffer& vertexBuffer = *streams.currentVertexBuffer();
  if (streams.staging) batch.vertices = vertexBuffer.block();
  if (streams.vertex.newBlock) ReadVerticesFrom(batch, vertexBuffer);
  std::byte* copied = vertexBuffer.block() + *offset;
  std::memcpy(copied, vertices, size_t{count} * stride);
  return AppendedVertices{copied, *offset / stride};
}

/// `sides` sides from side `first` on of a ring of `count` vertices numbered from `base`, side i from vertex i to the
/// next, as line strips: one for each run of sides that `shown` shows (bit i for side i). The first strip starts the
/// stipple pattern unless the polygon's outline is `open` already, and each one after goes on with it.
template <class Index>
void DrawOutlineStrips(SoftVapBatchOutput& batch, const IndexSpace& space, uint32_t count, uint32_t shown,
                       uint32_t base, uint32_t first, uint32_t sides, bool& open) {
  StreamBuffer* indices = batch.streams->currentIndexBuffer();
  if (!indices || !indices->resource()) return;
  auto* out = reinterpret_cast<Index*>(space.write);
  uint32_t written = 0, stripStart = 0;
  const auto drawStrip = [&] {
    if (written == stripStart) return;
    batch.hardware->state().validation().continuesStrip = std::exchange(open, true);
    device::HwDrawSwVertices(*batch.hardware, HwPrimitive::LineStrip, batch.indexType, *indices->resource(),
                             space.drawOffset + stripStart * static_cast<uint32_t>(sizeof(Index)),
                             written - stripStart);
    stripStart = written;
  };
  for (uint32_t k = 0; k < sides; ++k) {
    const uint32_t i = (first + k) % count;
    if (!(shown >> i & 1)) {
      drawStrip();
      continue;
    }
    if (written == stripStart) out[written++] = static_cast<Index>(base + i);
    out[written++] = static_cast<Index>(base + (i + 1) % count);
  }
  drawStrip();
}

/// `DrawOutlineStrips` in the batch's index width.
void DrawOutline(SoftVapBatchOutput& batch, const IndexSpace& space, uint32_t count, uint32_t shown, uint32_t base,
                 uint32_t first, uint32_t sides, bool& open) {
  if (batch.indexType == HwIndexType::Index16)
    return DrawOutlineStrips<uint16_t>(batch, space, count, shown, base, first, sides, open);
  DrawOutlineStrips<uint32_t>(batch, space, count, shown, base, first, sides, open);
}

/// Ends the polygon whose outline the carry holds: the sides that close it are drawn, going on with its pattern.
void EndCarriedOutline(SoftVapBatchOutput& batch) {
  OutlineCarry& carry = batch.outline;
  const std::vector<std::byte> closing = std::exchange(carry.closing, {});
  const auto count = static_cast<uint32_t>(closing.size() / batch.stride);
  if (count >= 2) {
    const std::optional<AppendedVertices> copies = CopyToVertexStream(batch, closing.data(), count, batch.stride);
    const std::optional<IndexSpace> space =
        copies ? ReserveIndexSpace(*batch.streams, 2 * count * IndexBytes(batch.indexType)) : std::nullopt;
    if (space && MoveStagedVertices(batch))
      DrawOutline(batch, *space, count, ~0u, copies->first, 0, count - 1, carry.open);
  }
  carry.open = false;
}

/// A clipped triangle of a quad or polygon whose outline is joined, its `count` vertices numbered from `base` (their
/// copies at `copied`) and its shown sides in `shown`. What the clipper kept of a side runs on from where the triangle
/// before left the outline: after the triangle's hidden sides, which lie inside the polygon. The first triangle of a
/// quad begins the quad's outline with the sides before its diagonal; those after it close the quad once the second
/// triangle is drawn.
void DrawJoinedPiece(SoftVapBatchOutput& batch, const IndexSpace& space, const std::byte* copied, uint32_t count,
                     uint32_t stride, uint32_t shown, uint32_t base, bool opensQuad) {
  OutlineCarry& carry = batch.outline;
  const uint32_t hidden = ~shown & ((uint64_t{1} << count) - 1);
  if (hidden == 0) return DrawOutline(batch, space, count, shown, base, 0, count, carry.open);
  const auto lastHidden = static_cast<uint32_t>(31 - std::countl_zero(hidden));
  if (!opensQuad) return DrawOutline(batch, space, count, shown, base, (lastHidden + 1) % count, count, carry.open);
  uint32_t hiddenRun = lastHidden;
  while (hiddenRun > 0 && (hidden >> (hiddenRun - 1) & 1)) --hiddenRun;
  DrawOutline(batch, space, count, shown, base, 0, hiddenRun, carry.open);
  // Vertices lastHidden + 1 to the last, and the first again.
  const uint32_t closing = count - 1 - lastHidden;
  if (closing == 0) return;
  carry.closing.resize(size_t{closing + 1} * stride);
  std::memcpy(carry.closing.data(), copied + size_t{lastHidden + 1} * stride, size_t{closing} * stride);
  std::memcpy(carry.closing.data() + size_t{closing} * stride, copied, stride);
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
                                     .windings = batch.windings ? batch.windings + firstTriangle : nullptr,
                                     .mode = batch.pieceMode,
                                     .joinedOutlines = batch.joinedOutlines,
                                     .firstTriangle = firstTriangle + (batch.continuesPolygon ? 1 : 0),
                                     .carry = batch.joinedOutlines ? &batch.outline : nullptr};
  const bool twoSided = batch.colorOffsets[2] != 0 || batch.colorOffsets[3] != 0;
  SelectTriangleLoop<Index>(twoSided, !batch.copy->smoothShading)(target, call);
}

/// Triangles whose polygon mode, edge flags or colours need them drawn one by one.
void DrawThroughTriangleLoops(SoftVapBatchOutput& batch, uint32_t byteOffset, uint32_t count) {
  const std::optional<IndexSpace> space = ReserveIndexSpace(*batch.streams, TriangleIndexBytes(count, batch.indexType));
  if (!space) return;
  // The loop's runs are drawn from the block that holds its indices, also where the sides that close a polygon begun
  // before take another.
  StreamBuffer* const stream = batch.streams->currentIndexBuffer();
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
    if (!stream || !stream->resource() || !indices || !MoveStagedVertices(batch)) return;
    if (primitive == HwPrimitive::LineStrip) batch.hardware->state().validation().continuesStrip = continuesOutline;
    device::HwDrawSwVertices(*batch.hardware, primitive, batch.indexType, *stream->resource(), drawOffset, indices);
  };
  target.drawClosing = [&] {
    EndCarriedOutline(batch);
    target.vertices = batch.vertices;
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
                        uint32_t edgeMask, uint32_t cornerMask, uint32_t primitive) {
  auto& batch = *static_cast<SoftVapBatchOutput*>(owner);
  if (count == 0 || (type == 0 && count < 3) || (type == 1 && count != 2)) return;
  const uint8_t winding = batch.windings ? batch.windings[primitive] : uint8_t{kWindsByItself};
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
  // Under a stipple, an outline goes to the GPU as strips round it; a quad's or a polygon's runs on from the pieces
  // of it drawn before, and ends what the carry holds of the one before it.
  const bool outline = type == 0 && batch.stippledOutlines &&
                       ClippedPolygonMode(*batch.copy, vertices, stride, count, winding) == hw::HwPolygonMode::Line;
  const bool joined = outline && batch.joinedOutlines;
  if (joined) {
    const uint8_t edges = batch.edgeFlags ? batch.edgeFlags[primitive] : 7;
    const uint32_t place = primitive + (batch.continuesPolygon ? 1 : 0);
    if (!ContinuesPolygon(batch.pieceMode, place, edges, batch.outline.openingQuad)) EndCarriedOutline(batch);
  }
  SoftVapStreamState& streams = *batch.streams;
  // A polygon that finds no room is left out; nothing past a buffer is written.
  const std::optional<AppendedVertices> copies = CopyToVertexStream(batch, vertices, count, stride);
  if (!copies) return;
  std::byte* copied = copies->memory;
  if (type == 0) {
    const hw::HwPolygonMode mode = ClippedPolygonMode(*batch.copy, copied, stride, count, winding);
    OffsetOutlineDepth(*batch.copy, mode, copied, stride, count);
    if (mode == hw::HwPolygonMode::Point) KeepPointsWithinTheSides(copied, stride, count);
    if (mode != hw::HwPolygonMode::Fill)
      TakeBackColorsOfBackFace(*batch.copy, batch.colorOffsets, copied, stride, count, winding);
  }
  const uint32_t firstVertex = copies->first;

  // Room for a fan of the polygon, or for its outline.
  const uint32_t entries = std::max(3 * (count - 2 * (type == 0)), 2 * count);
  const std::optional<IndexSpace> space = ReserveIndexSpace(streams, entries * IndexBytes(batch.indexType));
  if (!space) return;
  if (outline) {
    if (!MoveStagedVertices(batch)) return;
    if (joined)
      return DrawJoinedPiece(batch, *space, copied, count, stride, edgeMask, firstVertex, batch.outline.openingQuad);
    bool open = false;
    return DrawOutline(batch, *space, count, edgeMask, firstVertex, 0, count, open);
  }
  HwPrimitive drawnAs = HwPrimitive::Triangles;
  const auto kind = static_cast<ClippedClass>(type);
  const uint32_t written =
      batch.indexType == HwIndexType::Index16
          ? BuildPolygonIndices(*batch.copy, kind, vertices, stride, count, edgeMask, cornerMask, firstVertex,
                                reinterpret_cast<uint16_t*>(space->write), drawnAs, winding)
          : BuildPolygonIndices(*batch.copy, kind, vertices, stride, count, edgeMask, cornerMask, firstVertex,
                                reinterpret_cast<uint32_t*>(space->write), drawnAs, winding);
  StreamBuffer* indices = streams.currentIndexBuffer();
  if (written && indices->resource() && MoveStagedVertices(batch))
    device::HwDrawSwVertices(*batch.hardware, drawnAs, batch.indexType, *indices->resource(), space->drawOffset,
                             written);
}

void EndBatchOutlines(SoftVapBatchOutput& batch) {
  if (!batch.selecting && !batch.outline.closing.empty()) EndCarriedOutline(batch);
  batch.outline = {};
}

}  // namespace vek::jit
