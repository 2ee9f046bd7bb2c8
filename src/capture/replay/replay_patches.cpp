#include "capture/replay/replay_patches.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "capture/capture_record.h"
#include "capture/draw/array_classification.h"
#include "capture/draw/draw_page_record.h"
#include "capture/hash/vertex_formats.h"
#include "capture/replay/replay_matching.h"
#include "capture/replay/replay_misses.h"
#include "capture/stream/draw_packet.h"
#include "capture/stream/patch_uploads.h"
#include "capture/stream/vertex_descriptor.h"
#include "gl/driver_context.h"

namespace vek::capture {

using context::Attribute;

namespace {

/// The layouts whose recorded vertices hold the arrays' floats as they are, so that new data can be copied over them.
constexpr VertexFormatFlags kPatchableFormats[] = {0x001, 0x005, 0x021, 0x081, 0x085, 0x205};

constexpr context::Attribute kAttributeOf[kHashedArrayCount] = {
    context::Attribute::Normal, context::Attribute::Color, context::Attribute::TexCoord0, context::Attribute::Position};

bool IsPatchable(VertexFormatFlags flags) {
  for (const VertexFormatFlags patchable : kPatchableFormats)
    if (flags == patchable) return true;
  return false;
}

/// Where one array's element lies in the client's memory and in a recorded vertex.
struct PatchedArray {
  const std::byte* client = nullptr;
  uint32_t clientStride = 0;
  uint32_t recordedOffset = 0;
  uint32_t size = 0;
};

/// A run of recorded vertices to be written over, from the client's vertex `client` on.
struct PatchRun {
  CapturedCommandBlock* block = nullptr;
  size_t offset = 0;
  uint32_t vertices = 0;
  int64_t client = 0;
};

/// One packet of the draw: the block that holds its recorded vertices and where its first one lies.
struct RecordedVertices {
  CapturedCommandBlock* block = nullptr;
  size_t firstOffset = 0;
  uint32_t stride = 0;
};

/// The byte offset among the sequential indices at which the packet's vertices begin, as a plain draw would start:
/// the run's own start, or where the first index of its part of an index list that the emission wrote points.
std::optional<uint32_t> SequentialStart(const CaptureReplayRecord& record, const VertexDescriptor& d, uint32_t k) {
  const uint32_t n = d.drawCount;
  if (d.type == RunDrawType::LineStrips || d.type == RunDrawType::TriangleStrips) return d.runTable[3 * n + k];
  if (d.indexBlock == record.commands.vertexDataBlock) return d.runTable[k];
  // A list of the emission's own begins each draw's part with the draw's first vertex.
  const CapturedCommandBlock* indices = d.indexBlock;
  uint16_t first = 0;
  if (d.applicationIndices || d.wideIndices || !indices || !indices->cpuCopy ||
      d.runTable[k] + sizeof(first) > indices->size)
    return std::nullopt;
  std::memcpy(&first, indices->cpuCopy + d.runTable[k], sizeof(first));
  return uint32_t{first} * sizeof(uint16_t);
}

/// False when the packet's vertices cannot be found, or do not hold the arrays' floats as they are.
bool Locate(const CaptureReplayRecord& record, const DrawPacket& packet, std::span<const PatchedArray> arrays,
            std::span<const context::Attribute> attributes, RecordedVertices& out, std::vector<PatchedArray>& located) {
  const VertexDescriptor* d = packet.descriptor;
  if (!d || packet.dropped() || !d->vertexBlock || !d->vertexBlock->cpuCopy || !d->runTable) return false;
  const std::optional<uint32_t> start = SequentialStart(record, *d, static_cast<uint32_t>(packet.runIndex));
  if (!start) return false;
  const uint32_t startByte = *start;
  const gl::VertexLayout& layout = d->layout;
  std::vector<PatchedArray> offsets(arrays.begin(), arrays.end());
  for (size_t a = 0; a < arrays.size(); ++a) {
    const gl::AttributeFormat format = layout.format(attributes[a]);
    if (!layout.has(attributes[a]) || format.type != gl::ComponentType::Float || format.size() != arrays[a].size)
      return false;
    offsets[a].recordedOffset = layout.offset(attributes[a]);
  }
  // The packets of one draw share their layout.
  if (!located.empty() && (located.size() != offsets.size() ||
                           !std::equal(located.begin(), located.end(), offsets.begin(),
                                       [](auto& x, auto& y) { return x.recordedOffset == y.recordedOffset; })))
    return false;
  located = std::move(offsets);
  const uint64_t base = d->positionOffset - layout.offset(context::Attribute::Position);
  out = {d->vertexBlock, static_cast<size_t>(base + uint64_t{startByte / sizeof(uint16_t)} * layout.stride()),
         layout.stride()};
  return out.stride != 0 && out.firstOffset + uint64_t{packet.count} * out.stride <= d->vertexBlock->size;
}

bool SameVertex(const RecordedVertices& at, size_t vertex, int64_t client, std::span<const PatchedArray> arrays) {
  const std::byte* recorded = at.block->cpuCopy + at.firstOffset + vertex * at.stride;
  for (const PatchedArray& array : arrays)
    if (std::memcmp(recorded + array.recordedOffset, array.client + client * array.clientStride, array.size) != 0)
      return false;
  return true;
}

/// The runs of differing vertices of every packet of the draw; false when one of its packets cannot be patched.
bool FindRuns(const CaptureReplayRecord& record, const ReplayedArrayDraw& draw, std::span<const PatchedArray> arrays,
              std::span<const context::Attribute> attributes, std::vector<PatchRun>& runs,
              std::vector<PatchedArray>& located) {
  int64_t client = draw.first;
  for (auto packet = StreamCursor<DrawPacket>::At(record.packetList, record.currentPacket, record.logCursor.block);
       packet.pos; packet.advance()) {
    RecordedVertices at;
    if (!Locate(record, *packet.pos, arrays, attributes, at, located)) return false;
    const uint32_t repeated = packet.pos->continuation ? packet.pos->repeated : 0;
    for (uint32_t v = repeated; v < packet.pos->count; ++v, ++client) {
      if (SameVertex(at, v, client, located)) continue;
      const size_t offset = at.firstOffset + size_t{v} * at.stride;
      PatchRun* last = runs.empty() ? nullptr : &runs.back();
      if (last && last->block == at.block && last->offset + size_t{last->vertices} * at.stride == offset)
        ++last->vertices;
      else
        runs.push_back({at.block, offset, 1, client});
    }
    if (!packet.pos->continued) return client == int64_t{draw.first} + draw.count;
  }
  return false;
}

void CopyRun(const PatchRun& run, uint32_t stride, std::span<const PatchedArray> arrays) {
  for (uint32_t v = 0; v < run.vertices; ++v) {
    std::byte* recorded = run.block->cpuCopy + run.offset + size_t{v} * stride;
    for (const PatchedArray& array : arrays)
      std::memcpy(recorded + array.recordedOffset, array.client + (run.client + v) * array.clientStride, array.size);
  }
}

/// No draw may match the token again: it stands for data that is no longer the client's.
void SpoilToken(CaptureReplayRecord& record) {
  Token* token = record.streamCursor.pos;
  token->key = 0;
  record.companionOf(token).hash = 0;
}

}  // namespace

bool PatchRecordedDraw(CaptureReplayRecord& record, const ReplayedArrayDraw& draw) {
  const DrawPageRecord* recorded = DrawRecordAtCursor(record);
  if (!recorded || !IsPatchable(record.arrayFlags) || recorded->format != record.arrayFormat ||
      recorded->mode != draw.mode || recorded->count != static_cast<uint32_t>(draw.count))
    return false;
  record.companionOf(record.streamCursor.pos).hash = draw.dataHash;

  const VertexFormat format = FormatOf(record.arrayFormat);
  const HashedArraySources sources = HashedArraysOf(record.context);
  std::vector<PatchedArray> arrays;
  std::vector<context::Attribute> attributes;
  for (size_t a = 0; a < format.arrayCount; ++a) {
    const ArrayLayout& layout = format.arrays[a];
    const HashedArraySource& source = sources[static_cast<size_t>(layout.array)];
    arrays.push_back({source.base, source.stride, 0, layout.elementSize()});
    attributes.push_back(kAttributeOf[static_cast<size_t>(layout.array)]);
  }
  std::vector<PatchRun> runs;
  std::vector<PatchedArray> located;
  if (!FindRuns(record, draw, arrays, attributes, runs, located)) return false;
  const uint32_t stride = record.currentPacket->descriptor->layout.stride();
  for (const PatchRun& run : runs) {
    if (RegisterPatchRange(record, *run.block, run.offset, size_t{run.vertices} * stride)) continue;
    SpoilToken(record);
    return false;
  }
  for (const PatchRun& run : runs) {
    CopyRun(run, stride, located);
    QueuePatchUpload(record, *run.block, run.offset, size_t{run.vertices} * stride);
  }
  AcceptReplayDraw(record, *recorded);
  ++record.patchCount;
  ++record.patchedTokens;
  ResetDrawCapture(record);
  return true;
}

}  // namespace vek::capture
