#include "gl/dlist/opt/record_drawers.h"

#include <vector>

#include "base/scope.h"
#include "context/names/object_namespace.h"
#include "device/hw_context.h"
#include "gl/buffer/buffer_object.h"
#include "gl/dlist/list_state.h"
#include "gl/dlist/opt/bounding_volume.h"
#include "gl/dlist/opt/optimised_record.h"
#include "gl/driver_context.h"
#include "gl/execute.h"
#include "gl/flush.h"
#include "gl/immediate/array_element.h"
#include "gl/state/state_record.h"
#include "gl/vertex/draw_roads.h"
#include "gl/vertex/draw_validation.h"

namespace vek::gl {

using device::IndexRanges;
using hw::HwIndexType;

namespace {

GpuLocation LocationOf(const ListBufferRecord& buffer) { return {&buffer.memory->resource(), buffer.memory->offset()}; }

/// A vertex program may put the vertices anywhere.
bool MayCull(const GLStateRecord& state) {
  return state.program.currentProgram == 0 && !state.enabled(Enable::VertexProgram) &&
         !state.enabled(Enable::VertexShaderExt);
}

bool IsCulled(DriverContext& context, const OptimisedListRecord& record) {
  GLStateRecord& state = *context.state;
  return record.volume && MayCull(state) &&
         record.volume->frustumTest(ObjectToClipMatrix(state)) == VolumeTest::Outside;
}

/// Whether the vertex path would join the primitives under the present state, as the capture did.
bool DrawsJoined(const DriverContext& context, const OptimisedListRecord& record) {
  switch (record.form) {
    case RecordForm::Separate:
    case RecordForm::Joined:
    case RecordForm::Entries: return true;
    case RecordForm::JoinedLines: return context.emission.combiningRules().lines;
    case RecordForm::JoinedTriangles: return context.emission.combiningRules().polygons;
  }
  return false;
}

/// Whether the whole of a batcher's record is one list: lists of separate primitives always are, and joined strips
/// while the state allows joining.
bool EntriesJoin(const DriverContext& context, GLenum mode) {
  if (RulesOf(mode).isList()) return true;
  return mode == GL_TRIANGLE_STRIP && context.emission.combiningRules().polygons;
}

IndexRanges RangesOf(const DriverContext& context, const OptimisedListRecord& record, uint32_t first, uint32_t count) {
  const bool whole = first == 0 && count == record.primitiveCount;
  const bool joins =
      record.form == RecordForm::Entries ? EntriesJoin(context, record.mode) : record.form != RecordForm::Separate;
  if (whole && joins) return {HwIndexType::Index16, {&record.joinedCount, 1}, {&record.joinedOffset, 1}};
  return {HwIndexType::Index16, record.primitiveCounts().subspan(first, count),
          record.primitiveOffsets().subspan(first, count)};
}

const uint16_t* StoredIndices(const OptimisedListRecord& record, uint32_t offset) {
  return reinterpret_cast<const uint16_t*>(record.indexBuffer->data + offset);
}

/// The indices of a primitive that was given in `mode` but stored as part of the record's list of lines or triangles,
/// read back from that list. The rewriting put a primitive's vertices in its list in a known order.
void RebuildPrimitive(const OptimisedListRecord& record, GLenum mode, const uint16_t* stored, uint32_t count,
                      std::vector<uint16_t>& out) {
  out.clear();
  if (record.mode == GL_LINES) {
    // Loops and strips: each line's second vertex is the next one.
    out.push_back(stored[0]);
    for (uint32_t k = 1; k < count; ++k) out.push_back(stored[2 * k - 1]);
  } else if (mode == GL_QUADS) {
    const int third = record.quadsCutFromFirstVertex ? 2 : 4;
    for (uint32_t quad = 0; quad < count / 4; ++quad, stored += 6)
      out.insert(out.end(), {stored[0], stored[1], stored[third], stored[5]});
  } else {
    // Strips and fans: the first triangle's first two, then each triangle's last.
    out.insert(out.end(), {stored[0], stored[1]});
    for (uint32_t k = 2; k < count; ++k) out.push_back(stored[3 * (k - 2) + 2]);
  }
}

/// Each primitive in the mode it was given in, as the vertex path draws them while the state forbids joining.
/// `drawStored(mode, offset, count)` draws indices that are in the record as they are; `drawRebuilt(mode, indices)`
/// those that had to be read back. A false result ends the drawing.
template <class DrawStored, class DrawRebuilt>
void DrawPrimitivesApart(const OptimisedListRecord& record, uint32_t first, uint32_t count, DrawStored drawStored,
                         DrawRebuilt drawRebuilt) {
  std::vector<uint16_t> rebuilt;
  for (uint32_t primitive = first; primitive < first + count; ++primitive) {
    const GLenum mode = record.modeOf(primitive);
    const uint32_t vertices = record.counts[primitive], offset = record.offsets[primitive];
    if (mode == record.mode) {
      if (!drawStored(mode, offset, vertices)) return;
      continue;
    }
    RebuildPrimitive(record, mode, StoredIndices(record, offset), vertices, rebuilt);
    if (!drawRebuilt(mode, std::span<const uint16_t>(rebuilt))) return;
  }
}

void DrawApartFromGpu(DriverContext& context, const OptimisedListRecord& record, uint32_t first, uint32_t count) {
  VertexEmission& emission = context.emission;
  const GpuLocation stored = LocationOf(*record.indexBuffer);
  const auto drawStored = [&](GLenum mode, uint32_t offset, uint32_t indices) {
    emission.drawElements(mode, stored, {HwIndexType::Index16, {&indices, 1}, {&offset, 1}});
    return true;
  };
  const auto drawRebuilt = [&](GLenum mode, std::span<const uint16_t> indices) {
    StreamBuffer& stream = emission.indexLists;
    if (!stream.reserve(indices.size_bytes())) {
      emission.reportOutOfMemory();
      return false;
    }
    const uint32_t start = stream.used();
    std::memcpy(stream.data() + start, indices.data(), indices.size_bytes());
    stream.take(static_cast<uint32_t>(indices.size_bytes()));
    const auto count = static_cast<uint32_t>(indices.size());
    emission.drawElements(mode, stream.location(), {HwIndexType::Index16, {&count, 1}, {&start, 1}});
    return true;
  };
  DrawPrimitivesApart(record, first, count, drawStored, drawRebuilt);
}

/// The GPU keeps the commands of a prebuilt draw too, so that a call runs them where they lie.
void KeepGpuCopy(DriverContext& context, OptimisedListRecord& record) {
  device::HwContext& hw = *context.hw;
  device::CommandList& commands = *record.prebuiltDraw;
  device::GpuBufferPtr storage =
      context.lists->heap->vertexHeap().allocate(hw, device::UsageClass::Anywhere, commands.storageBytes());
  if (!storage) return;
  commands.commit(hw, &storage->resource(), storage->offset());
  // The copy goes through this context's stream, but another context of the share group may call it as soon as the
  // object lock is let go: it reaches the GPU first.
  if (context.names->isShared()) hw.flush();
  record.prebuiltDrawGpu = std::move(storage);
}

/// Its commands refer to memory that has moved since.
void DropPrebuiltDraw(DriverContext& context, OptimisedListRecord& record) {
  record.prebuiltDraw->commit(*context.hw, nullptr, 0);
  device::RetireGpuBuffer(*context.hw, std::move(record.prebuiltDrawGpu));
  record.prebuiltDraw.reset();
}

void DrawBuffered(DriverContext& context, OptimisedListRecord& record, GpuLocation indices, const IndexRanges& ranges) {
  VertexEmission& emission = context.emission;
  if (!record.prebuiltDraw) {
    record.prebuiltDraw = emission.recordElements(record.mode, indices, ranges);
    if (record.prebuiltDraw) KeepGpuCopy(context, record);
    return;
  }
  if (emission.replayElements(record.mode, indices, ranges, *record.prebuiltDraw) == device::CommandList::Replay::Moved)
    DropPrebuiltDraw(context, record);
}

/// The record's buffers become the sources of the draw, which needs no copy of a vertex or an index.
void DrawResident(DriverContext& context, OptimisedListRecord& record, uint32_t first, uint32_t count, bool buffered) {
  VertexEmission& emission = context.emission;
  emission.fetch.latchCurrentValues(record.layout.mask());
  emission.fetch.setSources(record.layout, LocationOf(*record.vertexBuffer));
  const ScopedValue edgeFlags(emission.edgeFlagsAllTrue, record.edgeFlagsAllTrue);
  if (!DrawsJoined(context, record)) return DrawApartFromGpu(context, record, first, count);
  const GpuLocation indices = LocationOf(*record.indexBuffer);
  const IndexRanges ranges = RangesOf(context, record, first, count);
  if (buffered) return DrawBuffered(context, record, indices, ranges);
  emission.drawElements(record.mode, indices, ranges);
}

/// Arrays over the copy of the record's vertices in the list's pool, for lending in place of the application's; the
/// mask of those that it fills.
uint32_t RecordArrays(const OptimisedListRecord& record, LentClientArrays::Arrays& own) {
  const VertexLayout& layout = record.layout;
  uint32_t arrays = 0;
  for (const context::Attribute attribute : context::AttributesIn(layout.mask())) {
    const AttributeFormat format = layout.format(attribute);
    const GLenum type = GL_BYTE + static_cast<GLenum>(format.type);
    own[ToUnderlying(attribute)] = {record.vertexBuffer->data + layout.offset(attribute),
                                    format.count,
                                    type,
                                    static_cast<GLsizei>(layout.stride()),
                                    0,
                                    format.normalized,
                                    0,
                                    nullptr};
    arrays |= 1u << ToUnderlying(attribute);
  }
  return arrays;
}

/// Inside a primitive of the application the record's primitives run as the commands that they were compiled from:
/// the first glBegin fails, its vertices go on with the open primitive, and its glEnd closes that one.
void ReplayInsidePrimitive(DriverContext& context, const OptimisedListRecord& record) {
  // Elements that the application's primitive collected read its own arrays, before the record's take their place.
  context.batch.replayElements();
  LentClientArrays::Arrays own;
  const LentClientArrays lent(context, RecordArrays(record, own), own);
  const auto replay = [&](GLenum mode, const uint16_t* indices, uint32_t count) {
    Execute<context::Slot::Begin>(context, mode);
    for (uint32_t k = 0; k < count; ++k) IssueArrayElement(context, indices[k]);
    Execute<context::Slot::End>(context);
    return true;
  };
  DrawPrimitivesApart(
      record, 0, record.primitiveCount,
      [&](GLenum mode, uint32_t offset, uint32_t count) { return replay(mode, StoredIndices(record, offset), count); },
      [&](GLenum mode, std::span<const uint16_t> indices) {
        return replay(mode, indices.data(), static_cast<uint32_t>(indices.size()));
      });
}

/// What every call does first: the draws that wait go out, and the state must be able to draw.
bool EnterRecordDraw(DriverContext& context) {
  FlushPendingWork(context);
  return ValidateForDraw(context);
}

}  // namespace

void DrawOptimisedRecord(DriverContext& context, OptimisedListRecord& record) {
  if (context.insideBeginEnd) return ReplayInsidePrimitive(context, record);
  if (!record.resident) return DrawOptimisedListClientArrays(context, record);
  if (context.lists->bufferedLists) return DrawOptimisedListBuffered(context, record);
  DrawOptimisedList(context, record);
}

void DrawOptimisedList(DriverContext& context, OptimisedListRecord& record) {
  if (!EnterRecordDraw(context) || IsCulled(context, record)) return;
  DrawResident(context, record, 0, record.primitiveCount, false);
}

void DrawOptimisedListBuffered(DriverContext& context, OptimisedListRecord& record) {
  if (!EnterRecordDraw(context) || IsCulled(context, record)) return;
  DrawResident(context, record, 0, record.primitiveCount, true);
}

void DrawOptimisedRecordRange(DriverContext& context, OptimisedListRecord& record, uint32_t first, uint32_t count) {
  if (IsCulled(context, record)) return;
  DrawResident(context, record, first, count, false);
}

void DrawOptimisedListClientArrays(DriverContext& context, OptimisedListRecord& record) {
  FlushPendingWork(context);
  LentClientArrays::Arrays own;
  const LentClientArrays lent(context, RecordArrays(record, own), own);

  const auto draw = [&](GLenum mode, const uint16_t* indices, uint32_t count) {
    if (!ValidateForDraw(context) || !context.arrays.plan.hasPosition()) return true;
    DrawIndexedArrays(context, mode, {reinterpret_cast<const std::byte*>(indices), sizeof(uint16_t), count},
                      std::nullopt);
    return true;
  };
  if (!DrawsJoined(context, record)) {
    const auto drawStored = [&](GLenum mode, uint32_t offset, uint32_t count) {
      return draw(mode, StoredIndices(record, offset), count);
    };
    const auto drawRebuilt = [&](GLenum mode, std::span<const uint16_t> indices) {
      return draw(mode, indices.data(), static_cast<uint32_t>(indices.size()));
    };
    return DrawPrimitivesApart(record, 0, record.primitiveCount, drawStored, drawRebuilt);
  }
  const IndexRanges ranges = RangesOf(context, record, 0, record.primitiveCount);
  for (size_t i = 0; i < ranges.counts.size(); ++i)
    draw(record.mode, StoredIndices(record, ranges.offsets[i]), ranges.counts[i]);
}

}  // namespace vek::gl
