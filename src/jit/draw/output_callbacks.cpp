#include "jit/draw/output_callbacks.h"

#include <cstring>
#include <span>
#include <vector>

#include "jit/draw/stream_buffer.h"

namespace vek::jit {
namespace {

constexpr uint32_t kIndicesPerPrimitive[4] = {3, 2, 1, 1};
constexpr HwPrimitive kDrawnAs[4] = {HwPrimitive::Triangles, HwPrimitive::Lines, HwPrimitive::Points,
                                     HwPrimitive::Points};

uint32_t IndexBytes(HwIndexType type) { return 2 * static_cast<uint32_t>(type); }

/// Draws `count` indices from byte `offset` of the index stream's current block.
void DrawStreamIndices(SoftVapBatchOutput& batch, HwPrimitive primitive, uint32_t count, uint32_t offset) {
  StreamBuffer* indices = batch.streams->currentIndexBuffer();
  if (!indices || !indices->resource() || count == 0) return;
  HwDrawSwVertices(*batch.hardware, primitive, batch.indexType, *indices->resource(), indices->position() + offset,
                   count);
}

/// A run is drawn from the batch's own blocks, which a clipped polygon may have moved to the overflow buffers.
void ReturnToBatchBlocks(SoftVapBatchOutput& batch) {
  SoftVapStreamState& streams = *batch.streams;
  if (std::exchange(streams.vertex.onOverflow, false)) {
    streams.vertex.newBlock = true;
    if (const StreamBuffer* vertices = streams.staging ? streams.stagingBuffer.get() : streams.vertexPrimary.get())
      *batch.source = {vertices->resource(), vertices->position()};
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

}  // namespace

JitOutputCallbacks SoftVapOutputCallbacks(SoftVapBatchOutput& batch) {
  return {.owner = &batch, .drawRun = DrawPrimitiveList, .drawPolygon = DrawClippedPolygon};
}

void DrawPrimitiveList(void* owner, uint32_t type, uint32_t byteOffset, uint32_t count) {
  auto& batch = *static_cast<SoftVapBatchOutput*>(owner);
  if (count == 0 || type > 3) return;
  ReturnToBatchBlocks(batch);
  const uint32_t entries = kIndicesPerPrimitive[type] * count;
  if (batch.selecting) {
    batch.selection->hit = true;
    if (type == 2) return SelectionDepthPolygon(*batch.selection, batch.depthRange, batch.vertices, batch.stride, count);
    if (batch.indexType == HwIndexType::Index16)
      return AddListDepths<uint16_t>(batch, batch.written + byteOffset, entries);
    return AddListDepths<uint32_t>(batch, batch.written + byteOffset, entries);
  }
  // PENDING(jit/draw): wide lines and point sprites as quads, and the triangle loops of polygon modes and edge flags
  if (type == 2) {
    // The first vertices in their own order: the batch's block numbers them.
    for (uint32_t v = 0; v < count; ++v) WriteIndex(batch.indexBlock + size_t{v} * IndexBytes(batch.indexType),
                                                    batch.indexType, v);
  } else {
    std::memcpy(batch.indexBlock + byteOffset, batch.written + byteOffset, size_t{entries} * IndexBytes(batch.indexType));
  }
  DrawStreamIndices(batch, kDrawnAs[type], entries, byteOffset);
}

void DrawClippedPolygon(void* owner, const std::byte* vertices, uint32_t type, uint32_t count, uint32_t stride,
                        uint32_t) {
  auto& batch = *static_cast<SoftVapBatchOutput*>(owner);
  if (count == 0 || (type == 0 && count < 3) || (type == 1 && count != 2)) return;
  if (batch.selecting) {
    batch.selection->hit = true;
    return SelectionDepthPolygon(*batch.selection, batch.depthRange, vertices, stride, count);
  }
  SoftVapStreamState& streams = *batch.streams;
  StreamBuffer& vertexPrimary = streams.staging ? *streams.stagingBuffer : *streams.vertexPrimary;
  const std::optional<uint32_t> vertexOffset =
      ReserveOutputStreamSpace(count * stride, vertexPrimary, streams.vertexOverflow, *batch.hardware,
                               kVertexStreamBytes, streams.vertex);
  // A polygon that finds no room is left out; nothing past a buffer is written.
  if (!vertexOffset) return;
  StreamBuffer& vertexBuffer = *streams.currentVertexBuffer();
  if (streams.vertex.newBlock) *batch.source = {vertexBuffer.resource(), vertexBuffer.position()};
  std::memcpy(vertexBuffer.block() + *vertexOffset, vertices, size_t{count} * stride);
  const uint32_t firstVertex = *vertexOffset / stride;

  // PENDING(jit/draw): outlines and points of polygon modes, with the edge mask
  const uint32_t entries = type == 0 ? 3 * (count - 2) : 2;
  const uint32_t bytes = entries * IndexBytes(batch.indexType);
  const std::optional<uint32_t> indexOffset = ReserveOutputStreamSpace(
      bytes, *streams.indexPrimary, streams.indexOverflow, *batch.hardware, kIndexStreamBytes, streams.index);
  if (!indexOffset) return;
  std::byte* at = streams.currentIndexBuffer()->block() + *indexOffset;
  const uint32_t width = IndexBytes(batch.indexType);
  if (type == 1) {
    WriteIndex(at, batch.indexType, firstVertex);
    WriteIndex(at + width, batch.indexType, firstVertex + 1);
  }
  // A fan around the first vertex, which keeps the provoking vertex of a flat-shaded polygon.
  for (uint32_t t = 0; type == 0 && t + 2 < count; ++t) {
    WriteIndex(at + (3 * t) * width, batch.indexType, firstVertex);
    WriteIndex(at + (3 * t + 1) * width, batch.indexType, firstVertex + t + 1);
    WriteIndex(at + (3 * t + 2) * width, batch.indexType, firstVertex + t + 2);
  }
  DrawStreamIndices(batch, type == 0 ? HwPrimitive::Triangles : HwPrimitive::Lines, entries, *indexOffset);
}

}  // namespace vek::jit
