#include "capture/stream/vertex_descriptor.h"

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "capture/capture_record.h"
#include "capture/draw/draw_page_record.h"
#include "capture/hash/vertex_formats.h"
#include "capture/stream/draw_packet.h"
#include "gl/driver_context.h"
#include "gl/vertex/stream/draw_list.h"
#include "gl/vertex/vertex_emission.h"

namespace vek::capture {

using context::Attribute;
using gl::PendingDraw;

namespace {

/// The formats whose runs can be drawn again from a descriptor: no array, carried values only, or a position of three
/// floats with a normal of floats, a colour of four bytes, three or four floats, and texture coordinates of two floats,
/// each of them also carried.
constexpr bool HasFormatStep(VertexFormatFlags flags) {
  if (FormatIdOf(flags) == kNoVertexFormat) return false;
  const VertexFormatFlags layouts = flags & (kPositionLayouts | kNormalLayouts | kColorLayouts | kTexCoordLayouts);
  if (layouts == 0) return true;
  const VertexFormatFlags color = flags & kColorLayouts;
  return (flags & kPositionLayouts) == 0x001 && (flags & kNormalLayouts) != 0x008 &&
         (color == 0 || color == 0x010 || color == 0x020 || color == 0x080) && (flags & kTexCoordLayouts) != 0x400;
}

constexpr size_t CountFormatSteps() {
  size_t count = 0;
  for (const VertexFormatFlags flags : kFormatWords) count += HasFormatStep(flags);
  return count;
}
static_assert(CountFormatSteps() == 53);

constexpr context::Attribute kCarriedAttributes[] = {context::Attribute::Normal, context::Attribute::Color,
                                                     context::Attribute::TexCoord0};

uint32_t RoundToMode(uint32_t count, uint32_t mode) {
  switch (mode) {
    case GL_TRIANGLES: return count - count % 3;
    case GL_LINES:
    case GL_QUAD_STRIP: return count & ~1u;
    case GL_QUADS: return count & ~3u;
    default: return count;
  }
}

/// Modes that are not GL primitives never reach a minimum.
bool ReachesMinimumOf(uint32_t count, uint32_t mode) {
  const uint32_t minimum = MinimumPacketCount(mode);
  return minimum != 0 && count >= minimum;
}

void Rederive(DrawPacket& packet) { packet.formatId = FormatIdOf(packet.formatFlags); }

DrawPageRecord* PageRecordOf(const CaptureReplayRecord& record, const DrawPacket& packet) {
  if (!packet.arrayDraw || !packet.beginToken || record.isMarker(*packet.beginToken)) return nullptr;
  return static_cast<DrawPageRecord*>(const_cast<void*>(packet.beginToken->status));
}

void SetCarriesAttributes(const CaptureReplayRecord& record, const DrawPacket& packet, bool carries) {
  if (DrawPageRecord* pageRecord = PageRecordOf(record, packet)) pageRecord->carriesAttributes = carries;
}

void Drop(DrawPacket& packet) {
  packet.descriptor = nullptr;
  packet.count = 0;
  packet.settled = true;
  packet.formatId = 0;
  packet.formatFlags = 0;
  packet.runIndex = -1;
}

uint64_t CarriedHash(const AttribHashRecord& hashes, size_t group) {
  return group == 0 ? hashes.normal : group == 1 ? hashes.color : hashes.texCoord;
}

void SetCarriedHash(AttribHashRecord& hashes, size_t group, uint64_t hash) {
  (group == 0 ? hashes.normal : group == 1 ? hashes.color : hashes.texCoord) = hash;
}

template <class T>
T* AllocateIn(BlockList& area, size_t count = 1) {
  std::byte* memory = area.allocateAligned(sizeof(T) * count, alignof(T));
  if (!memory) return nullptr;
  T* const objects = reinterpret_cast<T*>(memory);
  std::uninitialized_value_construct_n(objects, count);
  return objects;
}

/// One description in progress.
class RunWalk {
 public:
  RunWalk(CaptureReplayRecord& record, VertexDescriptor& descriptor) : record_(record), d_(descriptor) {}

  /// Settles what the packet carries and how its run reads it. False for a format the descriptor cannot describe.
  bool formatStep(DrawPacket& packet, const StreamCursor<DrawPacket>& at) {
    if (packet.formatId == 0) return true;
    // An immediate-mode batch holds its vertices in floats and bytes, which every such run can be drawn from.
    if (packet.arrayDraw ? !HasFormatStep(packet.formatFlags) : packet.formatId == kNoVertexFormat) return false;
    d_.wordsPerVertex = FormatOf(packet.formatId).wordsPerVertex;
    if (packet.continuation) {
      inheritFromPrevious(packet, at);
    } else if (&d_ != record_.lastDescriptor) {
      carryWhatThePreviousRunGave(packet);
      record_.lastDescriptor = &d_;
    }
    if ((packet.formatFlags & kCarriedGroups) && !d_.carried) return recordCarriedValues(packet);
    return true;
  }

 private:
  /// A continuation goes on with the current values that the packet before it took.
  void inheritFromPrevious(DrawPacket& packet, const StreamCursor<DrawPacket>& at) {
    const DrawPacket* before = at.previous();
    if (!before || !(before->formatFlags & kCarriedGroups)) return;
    packet.formatFlags |= before->formatFlags & kCarriedGroups;
    Rederive(packet);
    if (!packet.attribHashes) packet.attribHashes = AllocateIn<AttribHashRecord>(record_.attribHashArea);
    const CarriedValueRecord* carried = before->descriptor ? before->descriptor->carried : nullptr;
    if (!packet.attribHashes || !carried) return;
    uint32_t pair = 0;
    for (size_t group = 0; group < 3 && pair < carried->count; ++group)
      if (before->formatFlags & kCarriedMarkOf[group])
        SetCarriedHash(*packet.attribHashes, group, carried->values[pair++].hash);
  }

  /// A run's first packet takes the current values of the attributes that it lacks and the run before gave per vertex.
  void carryWhatThePreviousRunGave(DrawPacket& packet) {
    const DrawPacket* last = record_.lastDescriptor ? record_.lastDescriptor->lastPacket : nullptr;
    if (!last) return;
    VertexFormatFlags missing = 0;
    for (size_t group = 0; group < 3; ++group) {
      const VertexFormatFlags mark = kCarriedMarkOf[group];
      const bool lacks = !(packet.formatFlags & (kLayoutBitsOf[group] | mark));
      if (lacks && (last->formatFlags & kLayoutBitsOf[group])) missing |= mark;
    }
    if (!missing) return;
    HashCurrentAttribs(record_, missing, packet);
    packet.formatFlags |= missing;
    Rederive(packet);
    SetCarriesAttributes(record_, packet, true);
  }

  bool recordCarriedValues(const DrawPacket& packet) {
    d_.carried = AllocateIn<CarriedValueRecord>(record_.spareDataArea);
    if (!d_.carried) return false;
    d_.carried->valueBlock = record_.commands.currentBlock[static_cast<size_t>(CommandStream::Constants)];
    const gl::VertexFetch& fetch = record_.context.emission.fetch;
    for (size_t group = 0; group < 3; ++group) {
      if (!(packet.formatFlags & kCarriedMarkOf[group])) continue;
      const uint64_t hash = packet.attribHashes ? CarriedHash(*packet.attribHashes, group) : 0;
      d_.carried->values[d_.carried->count++] = {hash, fetch.constantOffset(kCarriedAttributes[group])};
    }
    return true;
  }

  CaptureReplayRecord& record_;
  VertexDescriptor& d_;
};

/// The description cannot go on: the run's first token ends the recording, so that no replay reaches its packets.
void EndDescription(CaptureReplayRecord& record) {
  DrawPacket* first = record.logCursor.pos;
  if (first && first->beginToken) record.writeMarker(first->beginToken, Marker::SegmentEnd);
  if (first) record.currentPacket = first;
}

/// Without memory for the description, nothing more is recorded; the capture ends cut short.
void GiveUpForMemory(CaptureReplayRecord& record) {
  record.captureFlags.set(CaptureFlag::PoolMemoryLow);
  record.disableRequested = true;
}

void FillRunShape(CaptureReplayRecord& record, const gl::DescribedRun& run, VertexDescriptor& d) {
  const size_t n = d.drawCount;
  const bool merged = !run.mergedCounts.empty();
  // A merged list holds each draw's part one after the other, so that any of its draws can be made again from it;
  // strips joined into one are made again each by itself, from its own first vertex.
  const bool lines = run.mode == GL_LINE_LOOP || run.mode == GL_LINE_STRIP;
  const bool triangles = run.mode == GL_TRIANGLE_STRIP || run.mode == GL_TRIANGLE_FAN;
  d.mode = static_cast<uint8_t>(run.mode & 15);
  d.type = !merged                    ? RunDrawType::Separate
           : run.indexed && lines     ? RunDrawType::LineStrips
           : run.indexed && triangles ? RunDrawType::TriangleStrips
                                      : RunDrawType::Merged;
  const CommandCapture& commands = record.commands;
  d.vertexBlock = commands.currentBlock[static_cast<size_t>(CommandStream::Vertices)];
  CapturedCommandBlock* const indexBlock = commands.currentBlock[static_cast<size_t>(CommandStream::IndexLists)];
  d.indexBlock = run.indexed ? indexBlock : commands.vertexDataBlock;
  d.wideIndices = run.indexed && run.wideIndices;
  const gl::VertexEmission& emission = record.context.emission;
  d.positionOffset =
      emission.fetch.source(context::Attribute::Position).location.offset - emission.vertices.location().offset;
  if (run.layout) d.layout = *run.layout;
  if (!merged) return;
  d.applicationIndices = run.applicationIndices;
  d.restartIndices = run.restartIndices;
  uint64_t sum = 0;
  for (size_t k = 0; k < n; ++k) d.runTable[2 * n + k] = static_cast<uint32_t>(sum += run.mergedCounts[k]);
  d.mergedCount = sum;
  if (d.type != RunDrawType::LineStrips && d.type != RunDrawType::TriangleStrips) return;
  for (size_t k = 0; k < n; ++k) {
    uint32_t start = run.starts[k];
    if (k < run.sequentialStarts.size()) {
      start = run.sequentialStarts[k];
    } else if (!run.applicationIndices) {
      uint16_t first = 0;
      if (indexBlock && indexBlock->cpuCopy && start + sizeof(first) <= indexBlock->size)
        std::memcpy(&first, indexBlock->cpuCopy + start, sizeof(first));
      start = 2u * first;
    }
    d.runTable[3 * n + k] = start;
  }
}

}  // namespace

void BuildVertexDescriptor(CaptureReplayRecord& record, const gl::DescribedRun& run) {
  const size_t n = run.starts.size();
  if (record.mode != CaptureMode::Capturing || record.captureFlags.any(kMemoryLow) || n == 0 ||
      record.logCursor.pos == record.currentPacket)
    return;
  StreamCursor<DrawPacket> walk = record.logCursor;
  record.recordedWork += n;

  const bool merged = !run.mergedCounts.empty();
  auto* const d = AllocateIn<VertexDescriptor>(record.spareDataArea);
  const size_t tableSize = 2 * n + (merged ? 2 * n : 0);
  uint32_t* const table = d ? AllocateIn<uint32_t>(record.callDataArea, tableSize) : nullptr;
  if (!table) return GiveUpForMemory(record);
  d->drawCount = static_cast<uint32_t>(n);
  d->runTable = table;
  d->continuesStrip = run.continuesStrip;
  FillRunShape(record, run, *d);

  RunWalk step(record, *d);
  VertexFormatFlags firstCarried = 0;
  std::optional<uint8_t> previousMode;
  for (size_t kept = 0; kept < n;) {
    DrawPacket* packet = walk.pos;
    // The draws of a run have their packets; should one be missing, the run cannot be described.
    if (!packet || packet == record.currentPacket) return EndDescription(record);
    const uint32_t count = packet->count;
    packet->descriptor = d;
    if (kept == 0) {
      if (n == 1 && ReachesMinimumOf(count, packet->mode))
        d->mergedCount = run.counts.empty() ? RoundToMode(count, packet->mode) : run.counts[0];
      firstCarried = packet->formatFlags & kCarriedGroups;
    } else if (const VertexFormatFlags carried = packet->formatFlags & kCarriedGroups;
               carried && carried != firstCarried) {
      packet->formatFlags &= ~kCarriedGroups;
      Rederive(*packet);
      SetCarriesAttributes(record, *packet, false);
    }
    if (!step.formatStep(*packet, walk)) return EndDescription(record);
    packet->runIndex = -1;
    // A primitive too short for its own mode made no draw, however the run's draws were made.
    if (!ReachesMinimumOf(count, run.mode) || !ReachesMinimumOf(count, packet->mode)) {
      Drop(*packet);
      walk.advance();
      continue;
    }
    d->lastPacket = packet;
    packet->runIndex = static_cast<int32_t>(kept);
    packet->firstVertex = kept < run.firstVertices.size() ? run.firstVertices[kept] : 0;
    if (previousMode && *previousMode != packet->mode) d->mixedModes = true;
    previousMode = packet->mode;
    table[kept] = run.starts[kept];
    table[n + kept] = kept < run.counts.size() ? run.counts[kept] : RoundToMode(count, packet->mode);
    packet->settled = true;
    ++kept;
    walk.advance();
  }

  const bool strips = d->type == RunDrawType::LineStrips || d->type == RunDrawType::TriangleStrips;
  if (strips && (run.mode == GL_LINES || run.mode == GL_TRIANGLES) && !d->mixedModes && previousMode == run.mode)
    d->type = RunDrawType::Merged;
  for (; walk.pos && walk.pos != record.currentPacket && !ReachesMinimumOf(walk.pos->count, walk.pos->mode);
       walk.advance())
    Drop(*walk.pos);
  record.referencePacket = nullptr;
  record.logCursor = walk;
}

void DescribeDrawnRun(CaptureReplayRecord& record, const gl::DrawnRun& run, std::span<const PendingDraw> draws,
                      const gl::VertexLayout& layout) {
  if (draws.empty() || run.offsets.empty()) return;
  // Separate draws give each packet its own start; fewer draws than packets went as one merged draw of their counts.
  // A merged run from an index list of the emission's own starts each draw where its part of the list begins.
  const bool separate = run.offsets.size() == draws.size();
  std::vector<uint32_t> starts, counts, sequential, firsts;
  for (const PendingDraw& draw : draws) firsts.push_back(draw.firstVertex);
  if (!separate) {
    const bool parts = run.ownIndices && run.parts.size() == draws.size() + 1;
    for (size_t k = 0; k < draws.size(); ++k) {
      const PendingDraw& draw = draws[k];
      starts.push_back(parts ? run.parts[k] : run.ownIndices ? run.offsets.front() : 2 * draw.firstVertex);
      counts.push_back(parts ? (run.parts[k + 1] - run.parts[k]) / sizeof(uint16_t) : draw.count);
      if (run.ownIndices) sequential.push_back(2 * draw.firstVertex);
    }
  }
  BuildVertexDescriptor(record, {.mode = run.mode,
                                 .starts = separate ? run.offsets : std::span<const uint32_t>(starts),
                                 .indexed = run.ownIndices,
                                 .wideIndices = run.wideIndices,
                                 .mergedCounts = counts,
                                 .counts = separate ? run.counts : std::span<const uint32_t>(),
                                 .sequentialStarts = sequential,
                                 .firstVertices = firsts,
                                 .layout = &layout,
                                 .continuesStrip = draws.front().continuesStrip});
}

}  // namespace vek::capture
