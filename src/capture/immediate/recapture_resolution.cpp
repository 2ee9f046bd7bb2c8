#include "capture/immediate/recapture_resolution.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "capture/capture_record.h"
#include "capture/immediate/attribute_resolution.h"
#include "capture/immediate/immediate_calls.h"
#include "capture/immediate/recapture.h"
#include "capture/immediate/recapture_state.h"
#include "capture/stream/command_capture.h"
#include "capture/stream/draw_packet.h"
#include "capture/stream/patch_uploads.h"
#include "capture/stream/segments.h"
#include "capture/stream/vertex_descriptor.h"
#include "gl/driver_context.h"
#include "gl/execute.h"

namespace vek::capture {

using gl::DriverContext;

namespace {

/// Neighbours of the expected packet tried on each side before the draw-hash table.
constexpr int kNeighbourPasses = 16;

using TokenCursor = StreamCursor<Token>;
using PacketCursor = StreamCursor<DrawPacket>;

/// The re-captured tokens, from the first of the re-capture's stream up to its free slot.
struct Recaptured {
  TokenCursor first;
  const Token* end = nullptr;
};

Recaptured RecapturedTokens(const RecaptureState& state) {
  return {TokenCursor::AtStart(state.spareStream), state.recaptureCursor.pos};
}

/// The tokens replayed before the miss, from the one after the primitive's glBegin up to the miss; none after a miss
/// at the glBegin.
struct Prefix {
  TokenCursor first;
  const Token* end = nullptr;
};

Prefix PrefixOf(const CaptureReplayRecord& record, const RecaptureState& state) {
  if (!state.packet || !record.segmentStart) return {};
  TokenCursor first = TokenCursor::At(record.tokenStream, record.segmentStart, state.savedCursor.block);
  first.advance();
  return {first, state.savedCursor.pos};
}

/// Whether a packet may stand for the re-captured primitive before its tokens are walked: the same draw hash, mode and
/// room for its vertices, a whole primitive of its own that immediate mode recorded, and the current values that its
/// vertices took when the primitive began; the one matched before the miss took them already. A packet that is to be
/// patched takes the new values whole.
bool PassesPacketTest(const CaptureReplayRecord& record, const RecaptureState& state, const DrawPacket& packet,
                      bool takesValues = true) {
  if (!(packet.beginToken && !packet.dropped() && !packet.arrayDraw && !packet.continued && !packet.continuation &&
        packet.hash == record.drawHash.value() && packet.mode == state.mode &&
        packet.count >= static_cast<uint32_t>(record.primitiveVertex)))
    return false;
  return !takesValues || (state.packet == &packet && state.carriedVertices != 0) ||
         TakesValues(record, packet, state.beginValues);
}

/// Walks the packet's tokens with `from`'s, comparing the data hashes beside them. False when one differs, or the
/// packet's run out or reach a marker.
bool SameData(const CaptureReplayRecord& record, TokenCursor& walk, TokenCursor from, const Token* end) {
  for (; from.pos && from.pos != end; from.advance(), walk.advance()) {
    if (!walk.pos || record.isMarker(*walk.pos)) return false;
    if (record.companionOf(walk.pos).hash != record.companionOf(from.pos).hash) return false;
  }
  return true;
}

/// The last of the packet's tokens that were compared when they carry the data of the prefix and of the re-captured
/// tokens, its end token at a glEnd; null otherwise.
Token* LastIfSameData(const CaptureReplayRecord& record, const RecaptureState& state, const DrawPacket& packet,
                      bool atEnd) {
  if (!PassesPacketTest(record, state, packet)) return nullptr;
  const Prefix prefix = PrefixOf(record, state);
  TokenCursor walk;
  if (state.packet == &packet) {
    // Its own prefix needs no comparing.
    walk = state.savedCursor;
  } else {
    walk = TokenCursor::At(record.tokenStream, packet.beginToken, state.savedCursor.block);
    walk.advance();
    if (prefix.first.pos && !SameData(record, walk, prefix.first, prefix.end)) return nullptr;
  }
  const Recaptured recaptured = RecapturedTokens(state);
  TokenCursor last;
  for (TokenCursor from = recaptured.first; from.pos && from.pos != recaptured.end; from.advance()) {
    last = walk;
    if (!walk.pos || record.isMarker(*walk.pos) ||
        record.companionOf(walk.pos).hash != record.companionOf(from.pos).hash)
      return nullptr;
    walk.advance();
  }
  if (!last.pos || (atEnd && last.pos->key != kEndKey)) return nullptr;
  return last.pos;
}

struct Found {
  DrawPacket* packet = nullptr;
  /// The last of its tokens that the re-captured ones stood for: its end token at a glEnd.
  Token* last = nullptr;
};

/// The expected packet, then up to 16 on each side of it, then the one of the same draw hash nearest to it.
Found FindRecordedPrimitive(CaptureReplayRecord& record, const RecaptureState& state, bool atEnd) {
  DrawPacket* const expected = record.currentPacket;
  if (!expected) return {};
  if (Token* last = LastIfSameData(record, state, *expected, atEnd)) return {expected, last};
  PacketCursor forward = PacketCursor::At(record.packetList, expected, record.logCursor.block);
  PacketCursor backward = forward;
  for (int pass = 0; pass < kNeighbourPasses && (forward.pos || backward.pos); ++pass) {
    forward.advance();
    if (forward.pos) {
      if (Token* last = LastIfSameData(record, state, *forward.pos, atEnd)) return {forward.pos, last};
    }
    backward.stepBack();
    if (backward.pos) {
      if (Token* last = LastIfSameData(record, state, *backward.pos, atEnd)) return {backward.pos, last};
    }
  }
  if (!record.drawHashTable) return {};
  Found best;
  int64_t nearest = INT64_MAX;
  const DrawHashBucket& bucket = record.drawHashTable[DrawHashBucketOf(record.drawHash.value(), record.drawHashSize)];
  for (DrawPacket* packet = bucket.head; packet; packet = packet->hashNext) {
    const int64_t distance = std::llabs(int64_t{packet->sequence} - int64_t{expected->sequence});
    if (distance >= nearest) continue;
    if (Token* last = LastIfSameData(record, state, *packet, atEnd)) {
      best = {packet, last};
      nearest = distance;
    }
  }
  return best;
}

/// A run of recorded vertices that the re-captured primitive gave other values.
struct PatchRun {
  size_t offset = 0;
  size_t length = 0;
};

/// Where a recorded primitive's tokens stand for the re-captured ones: its packet, the first of its tokens that does,
/// and the number of its vertices before that token, which were replayed.
struct PatchTarget {
  DrawPacket* packet = nullptr;
  TokenCursor first;
  uint32_t firstVertex = 0;
};

/// The recorded primitive takes the new values of its vertices where only they changed: the same calls at the same
/// addresses, the same count, the same layout in the batch, all on one packet. Only the vertices that differ are
/// written over and uploaded. False when it cannot be, or a range was patched before in this replay. A primitive that
/// the batch drew in parts has a packet for each part, numbered from its first vertex: the re-captured calls may lie
/// in any one of them, since a chunk end among them ends the structure match.
bool PatchRecordedPrimitive(CaptureReplayRecord& record, const RecaptureState& state, const PatchTarget& target,
                            Found& found, bool atEnd) {
  DrawPacket* const packet = target.packet;
  if (!packet || !state.match.patchPermitted || !record.patchAllowed || !packet->descriptor) return false;
  // At the glEnd the primitive has the recorded one's vertices; before it, no more.
  const auto count = static_cast<uint32_t>(record.primitiveVertex);
  if (atEnd ? count != packet->count : count > packet->count) return false;
  const gl::ImmediateBatch& batch = record.context.batch;
  const gl::VertexLayout& layout = packet->descriptor->layout;
  const std::span<const std::byte> open = batch.openPrimitive();
  const std::span<const std::byte> recorded = RecordedVertices(*packet, 0, count);
  CapturedCommandBlock* const block = packet->descriptor->vertexBlock;
  if (!(batch.layout() == layout) || open.size() != recorded.size() || recorded.empty() || !block) return false;

  const size_t stride = layout.stride();
  const size_t base = static_cast<size_t>(recorded.data() - block->cpuCopy);
  std::vector<PatchRun> runs;
  for (size_t v = target.firstVertex; v < count; ++v) {
    if (std::memcmp(&open[v * stride], &recorded[v * stride], stride) == 0) continue;
    if (!runs.empty() && runs.back().offset + runs.back().length == base + v * stride) {
      runs.back().length += stride;
    } else {
      runs.push_back({base + v * stride, stride});
    }
  }
  for (const PatchRun& run : runs)
    if (!RegisterPatchRange(record, *block, run.offset, run.length)) return false;
  for (const PatchRun& run : runs) {
    std::memcpy(block->cpuCopy + run.offset, &open[run.offset - base], run.length);
    QueuePatchUpload(record, *block, run.offset, run.length);
  }

  // The recorded tokens take what the new calls were: their keys, pages and data hashes.
  TokenCursor old = target.first;
  const Recaptured recaptured = RecapturedTokens(state);
  Token* last = nullptr;
  for (TokenCursor from = recaptured.first; from.pos && from.pos != recaptured.end && old.pos;
       from.advance(), old.advance()) {
    last = old.pos;
    // The end token keeps the packet that it names.
    if (old.pos->key == kEndKey && !record.isMarker(*old.pos)) break;
    *old.pos = *from.pos;
    record.companionOf(old.pos).hash = record.companionOf(from.pos).hash;
    ++record.patchedTokens;
  }
  ++record.patchCount;
  if (!last || (atEnd && last->key != kEndKey)) return false;
  found = {packet, last};
  return true;
}

/// The expected primitive, when every re-captured token was its recorded one in all but the data.
bool PatchExpected(CaptureReplayRecord& record, const RecaptureState& state, Found& found, bool atEnd) {
  if (!state.match.structureMatch || state.packet != record.currentPacket) return false;
  return PatchRecordedPrimitive(record, state, {state.packet, state.savedCursor, state.carriedVertices}, found, atEnd);
}

/// Whether a whole recorded primitive has the re-captured one's calls at the same addresses, in the same places.
bool SameStructure(const CaptureReplayRecord& record, const RecaptureState& state, const DrawPacket& packet,
                   bool atEnd) {
  if (!PassesPacketTest(record, state, packet, false)) return false;
  TokenCursor walk = TokenCursor::At(record.tokenStream, packet.beginToken, state.savedCursor.block);
  walk.advance();
  const Recaptured recaptured = RecapturedTokens(state);
  const Token* last = nullptr;
  for (TokenCursor from = recaptured.first; from.pos && from.pos != recaptured.end; from.advance(), walk.advance()) {
    if (!walk.pos || record.isMarker(*walk.pos) || walk.pos->key != from.pos->key) return false;
    const TokenInfo a = record.companionOf(walk.pos).info, b = record.companionOf(from.pos).info;
    if (a.kind != b.kind || a.vertex != b.vertex || a.chunkEnds != b.chunkEnds) return false;
    last = walk.pos;
  }
  return last && (!atEnd || last->key == kEndKey);
}

/// After a miss at a glBegin: a neighbour of the expected packet, or the nearest of its draw hash, that the
/// re-captured calls stand for in all but their data, patched with it. Only with enough vertices to be sure of it.
bool PatchByStructure(CaptureReplayRecord& record, const RecaptureState& state, Found& found, bool atEnd) {
  constexpr uint32_t kFewestVertices = 4;
  DrawPacket* const expected = record.currentPacket;
  if (state.packet || !expected || !state.match.patchPermitted || !record.patchAllowed ||
      state.recapturedVertices < kFewestVertices)
    return false;
  const auto patch = [&](DrawPacket* packet) {
    TokenCursor first = TokenCursor::At(record.tokenStream, packet->beginToken, state.savedCursor.block);
    first.advance();
    return PatchRecordedPrimitive(record, state, {packet, first, 0}, found, atEnd);
  };
  PacketCursor forward = PacketCursor::At(record.packetList, expected, record.logCursor.block);
  PacketCursor backward = forward;
  for (int pass = 0; pass < kNeighbourPasses && (forward.pos || backward.pos); ++pass) {
    forward.advance();
    if (forward.pos && SameStructure(record, state, *forward.pos, atEnd)) return patch(forward.pos);
    backward.stepBack();
    if (backward.pos && SameStructure(record, state, *backward.pos, atEnd)) return patch(backward.pos);
  }
  if (!record.drawHashTable) return false;
  DrawPacket* best = nullptr;
  int64_t nearest = INT64_MAX;
  const DrawHashBucket& bucket = record.drawHashTable[DrawHashBucketOf(record.drawHash.value(), record.drawHashSize)];
  for (DrawPacket* packet = bucket.head; packet; packet = packet->hashNext) {
    const int64_t distance = std::llabs(int64_t{packet->sequence} - int64_t{expected->sequence});
    if (packet != expected && distance < nearest && SameStructure(record, state, *packet, atEnd)) {
      best = packet;
      nearest = distance;
    }
  }
  return best && patch(best);
}

/// The replay goes on from `found`, which is drawn from the recording in place of the live primitive: after it at a
/// glEnd, inside it otherwise.
void AcceptRecorded(CaptureReplayRecord& record, const RecaptureState& state, const Found& found, bool atEnd) {
  DriverContext& context = record.context;
  context.batch.discardOpenPrimitive();
  context.insideBeginEnd = false;
  // The current values are brought up to what the primitive's calls left, as a live glEnd's next flush would.
  context.batch.flushPrimitive();
  if (found.packet != record.logCursor.pos)
    record.logCursor = PacketCursor::At(record.packetList, found.packet, record.logCursor.block);
  record.streamCursor = TokenCursor::At(record.tokenStream, found.last, record.streamCursor.block);
  record.streamCursor.advance();
  if (atEnd) {
    NoteCurrentReaders(record, *found.packet);
    record.currentPacket = static_cast<DrawPacket*>(const_cast<void*>(found.last->status));
    record.segmentStart = nullptr;
    record.primitiveVertex = -1;
  } else {
    // A part of the primitive it was matched with keeps the primitive's glBegin.
    if (found.packet != state.packet) record.segmentStart = found.packet->beginToken;
    record.currentPacket = found.packet;
    record.primitiveVertex = static_cast<int32_t>(state.carriedVertices + state.recapturedVertices);
  }
}

/// After a miss inside a recorded primitive the replay goes on after that one, after a miss at a glBegin where it
/// stood. False when the recording ends before.
bool FindPlaceAfter(CaptureReplayRecord& record, const RecaptureState& state) {
  if (!state.packet) return true;
  TokenCursor& cursor = record.streamCursor;
  while (cursor.pos && !(cursor.pos->key == kEndKey && !record.isMarker(*cursor.pos))) {
    if (record.isMarker(*cursor.pos, Marker::SegmentEnd)) return false;
    cursor.advance();
  }
  if (!cursor.pos) return false;
  record.currentPacket = static_cast<DrawPacket*>(const_cast<void*>(cursor.pos->status));
  record.logCursor = PacketCursor::At(record.packetList, record.currentPacket, record.logCursor.block);
  cursor.advance();
  return true;
}

/// Strips of this many vertices or fewer that lie flat are passed over after a flat strip that was drawn live.
constexpr uint32_t kSmallFlatStrip = 16;

bool IsSmallFlatStrip(const DrawPacket& packet) {
  return packet.mode == GL_LINE_STRIP && packet.flatLineStrip && packet.count <= kSmallFlatStrip && !packet.continued &&
         !packet.continuation;
}

/// After a flat strip drawn live the replay expects the first recorded primitive that is not a small flat strip:
/// those that the frame draws now are likely to have changed too, and each is drawn live as it comes.
void PassOverFlatStrips(CaptureReplayRecord& record) {
  PacketCursor walk = PacketCursor::At(record.packetList, record.currentPacket, record.logCursor.block);
  while (walk.pos && IsSmallFlatStrip(*walk.pos)) {
    PacketCursor next = walk;
    next.advance();
    if (!next.pos || !next.pos->beginToken) break;
    walk = next;
  }
  if (!walk.pos || walk.pos == record.currentPacket) return;
  record.currentPacket = walk.pos;
  record.logCursor = walk;
  record.streamCursor = TokenCursor::At(record.tokenStream, walk.pos->beginToken, record.streamCursor.block);
}

/// A frame that strays this far is no longer worth replaying; so is one whose recording ran out.
void EndReplayIfLost(CaptureReplayRecord& record, bool lost) {
  if (lost || !record.streamCursor.pos || 10 * record.missedVertices > record.capturedVertices)
    FinishCaptureSegment(record, false);
}

}  // namespace

void FinishLivePrimitive(CaptureReplayRecord& record, bool resume) {
  DriverContext& context = record.context;
  gl::Execute<context::Slot::End>(context);
  // Drawn now, with the current values brought up to what its calls left, which the replay's packets then read.
  context.batch.flushPrimitive();
  record.segmentStart = nullptr;
  record.primitiveVertex = -1;
  ResetDrawCapture(record);
  EndReplayIfLost(record, !resume);
}

void ResolveRecapture(CaptureReplayRecord& record, bool atEnd) {
  DriverContext& context = record.context;
  RecaptureState& state = *record.recaptureState;
  StopRecapture(record);
  state.valuesUnsure = true;
  // Current values that a recorded packet takes in place of its calls' are compared with those that the batch has.
  context.batch.refreshCurrent();
  const bool whole = state.recaptureCursor.pos && context.batch.splitPrimitives == state.batchSplits;
  const bool flatAtEnd = atEnd && state.flatStrip && state.mode == GL_LINE_STRIP;
  Found found;
  if (whole && !flatAtEnd && !PatchExpected(record, state, found, atEnd)) {
    found = FindRecordedPrimitive(record, state, atEnd);
    if (!found.packet) PatchByStructure(record, state, found, atEnd);
  }
  ++record.missCount;
  if (whole && found.packet && found.last) {
    record.missedVertices += state.recapturedVertices;
    AcceptRecorded(record, state, found, atEnd);
    ResetDrawCapture(record);
    if (atEnd) EndReplayIfLost(record, false);
    return;
  }
  record.missedVertices += state.carriedVertices + state.recapturedVertices;
  const bool resume = FindPlaceAfter(record, state);
  if (resume && flatAtEnd) PassOverFlatStrips(record);
  if (atEnd) return FinishLivePrimitive(record, resume);
  // The rest of the primitive is drawn live, under the ordinary entries, up to its glEnd.
  state.resumeFound = resume;
  state.liveLayer = true;
  context.dispatch.push(*state.liveTable, context::DispatchZone::Upper);
  record.segmentStart = nullptr;
  record.primitiveVertex = -1;
  ResetDrawCapture(record);
}

}  // namespace vek::capture
