#include "capture/replay/replay_misses.h"

#include <cstdlib>
#include <optional>

#include "capture/capture_record.h"
#include "capture/immediate/attribute_resolution.h"
#include "capture/replay/replay_matching.h"
#include "capture/replay/replay_patches.h"
#include "capture/replay/replay_state_log.h"
#include "capture/stream/draw_packet.h"
#include "capture/stream/segments.h"
#include "gl/driver_context.h"
#include "gl/execute.h"
#include "gl/flush.h"

namespace vek::capture {

using context::Slot;

namespace {

using PacketCursor = StreamCursor<DrawPacket>;

/// How far on either side of the expected packet a lost draw is looked for before the hash table is asked.
constexpr int kNeighbours = 16;

bool AtMarker(const CaptureReplayRecord& record, Marker marker) {
  return record.streamCursor.pos && record.isMarker(*record.streamCursor.pos, marker);
}

void DrawLive(CaptureReplayRecord& record, const ReplayedArrayDraw& draw) {
  gl::Execute<Slot::DrawArrays>(record.context, draw.mode, draw.first, draw.count);
}

void DrawWaitingPackets(CaptureReplayRecord& record) {
  if (record.logCursor.pos != record.currentPacket) ReplayStateLog(record);
}

void DrawLive(CaptureReplayRecord& record, const ReplayedIndexedDraw& draw) { DrawIndexedLive(record.context, draw); }

/// The replay goes on after a draw it could not place: what was accepted is drawn, then the draw itself.
template <class Draw>
void DrawLiveAndGoOn(CaptureReplayRecord& record, const Draw& draw) {
  DrawWaitingPackets(record);
  EndReplaySegment(record);
  DrawLive(record, draw);
  gl::FlushPendingWork(record.context);
  ResetDrawCapture(record);
}

/// Whether a recorded packet stands for the missed draw: a whole array draw with its hash whose data, where it is
/// given, was the same, and whose carried current values are unchanged.
bool Matches(const CaptureReplayRecord& record, const DrawPacket& packet, uint64_t key,
             std::optional<uint64_t> dataHash) {
  if (packet.hash != key || packet.continuation || !packet.arrayDraw || packet.dropped() || !packet.beginToken ||
      record.isMarker(*packet.beginToken))
    return false;
  if (dataHash ? record.companionOf(packet.beginToken).hash != *dataHash : packet.beginToken->key != key) return false;
  return CheckCurrentAttribs(record, packet);
}

/// The matching packet nearest to the expected one: first among its neighbours, then among those of its hash, the
/// nearest in sequence. An empty cursor when there is none.
PacketCursor FindMatchingArrayDraw(const CaptureReplayRecord& record, uint64_t key, std::optional<uint64_t> dataHash) {
  const PacketCursor at = PacketCursor::At(record.packetList, record.currentPacket, record.logCursor.block);
  if (at.pos && Matches(record, *at.pos, key, dataHash)) return at;
  PacketCursor after = at, before = at;
  for (int i = 1; i <= kNeighbours && (after.pos || before.pos); ++i) {
    after.advance();
    if (after.pos && Matches(record, *after.pos, key, dataHash)) return after;
    before.stepBack();
    if (before.pos && Matches(record, *before.pos, key, dataHash)) return before;
  }
  if (!record.drawHashTable) return {};
  const int64_t sequence = record.currentPacket ? record.currentPacket->sequence : 0;
  DrawPacket* best = nullptr;
  int64_t bestDistance = 0;
  for (DrawPacket* packet = record.drawHashTable[DrawHashBucketOf(key, record.drawHashSize)].head; packet;
       packet = packet->hashNext) {
    if (!Matches(record, *packet, key, dataHash)) continue;
    const int64_t distance = std::llabs(int64_t{packet->sequence} - sequence);
    if (!best || distance < bestDistance) best = packet, bestDistance = distance;
  }
  return best ? PacketCursor::At(record.packetList, best, record.logCursor.block) : PacketCursor{};
}

/// The missed draw is recorded at `found`: what was accepted is drawn, and the replay goes on after it. The found
/// packets now wait to be drawn as accepted ones do, so the current values that they read are noted: a call that
/// changes one of them draws them first.
void ResumeAfter(CaptureReplayRecord& record, const PacketCursor& found) {
  DrawWaitingPackets(record);
  record.logCursor = found;
  PacketCursor next = found;
  do {
    NoteCurrentReaders(record, *next.pos);
    next.advance();
  } while (next.pos && next.pos->continuation);
  record.currentPacket = next.pos;
  record.streamCursor = StreamCursor<Token>::At(record.tokenStream, found.pos->beginToken, record.streamCursor.block);
  record.streamCursor.advance();
  ResetDrawCapture(record);
}

}  // namespace

bool HandleReplayMiss(CaptureReplayRecord& record, const ReplayedArrayDraw& draw) {
  if (AtMarker(record, Marker::Trap)) return false;
  EndReplaySegment(record);
  // The recording ends here, or nothing is left of it: the rest of the frame is drawn live.
  if (!record.streamCursor.pos || AtMarker(record, Marker::SegmentEnd)) {
    FinishCaptureSegment(record, false);
    DrawLive(record, draw);
    return true;
  }
  ++record.missCount;
  record.missedVertices += static_cast<size_t>(draw.count);
  if (draw.mode == GL_LINE_STRIP && draw.flatLineStrip) {
    DrawLiveAndGoOn(record, draw);
    return true;
  }
  if (record.patchAllowed && record.streamCursor.pos->key == draw.key) {
    // The same draw with other data: where the recorded layout allows it, the new data is written over the old.
    if (PatchRecordedDraw(record, draw)) return true;
  } else if (const PacketCursor found = FindMatchingArrayDraw(record, draw.key, draw.dataHash); found.pos) {
    ResumeAfter(record, found);
    return true;
  }
  if (10 * record.missedVertices > record.capturedVertices) {
    FinishCaptureSegment(record, false);
    DrawLive(record, draw);
  } else {
    DrawLiveAndGoOn(record, draw);
  }
  ResetDrawCapture(record);
  return true;
}

void DrawIndexedLive(gl::DriverContext& context, const ReplayedIndexedDraw& draw) {
  if (draw.ranged)
    return gl::Execute<Slot::DrawRangeElements>(context, draw.mode, draw.start, draw.end, draw.givenCount, draw.type,
                                                draw.indices);
  gl::Execute<Slot::DrawElements>(context, draw.mode, draw.givenCount, draw.type, draw.indices);
}

void HandleReplayMissElements(CaptureReplayRecord& record, const ReplayedIndexedDraw& draw) {
  EndReplaySegment(record);
  ++record.missCount;
  record.missedVertices += draw.count;
  if (!record.streamCursor.pos || AtMarker(record, Marker::SegmentEnd) ||
      10 * record.missedVertices > record.capturedVertices) {
    FinishCaptureSegment(record, false);
    DrawLive(record, draw);
  } else {
    DrawLiveAndGoOn(record, draw);
  }
  ResetDrawCapture(record);
}

bool ResyncReplayByHash(CaptureReplayRecord& record, uint64_t key) {
  if (AtMarker(record, Marker::Trap)) return false;
  EndReplaySegment(record);
  ++record.missCount;
  const PacketCursor found = FindMatchingArrayDraw(record, key, std::nullopt);
  if (!found.pos) return false;
  DrawWaitingPackets(record);
  record.logCursor = found;
  record.currentPacket = found.pos;
  record.streamCursor = StreamCursor<Token>::At(record.tokenStream, found.pos->beginToken, record.streamCursor.block);
  ResetDrawCapture(record);
  return true;
}

}  // namespace vek::capture
