/*
 * Creates and tears down a context's capture record, writes its marker tokens and answers the draw
 * paths' questions about its state. The questions only read fields that the recording and replay
 * keep up to date, so they cost little per draw.
 */
#include "capture/capture_record.h"

#include "capture/cache_calls.h"

#include "capture/immediate/recapture_state.h"
#include "capture/stream/capture_pool.h"
#include "capture/stream/draw_packet.h"

namespace vek::capture {

CaptureReplayRecord::CaptureReplayRecord(gl::DriverContext& owner) : context(owner) {}

CaptureReplayRecord::~CaptureReplayRecord() {
  DetachCommandStreams(*this);
  if (drawHashTable) {
    // The size is unsigned, so it is cast before it is negated.
    CountPoolBytes(-static_cast<ptrdiff_t>(drawHashSize * sizeof(DrawHashBucket)));
    delete[] drawHashTable;
  }
  ReleaseRecaptureState(*this);
}

// A marker is known by the address of this record's `markerTag`, so another record's `isMarker`
// does not recognise it. The companion lies at a fixed offset, so `token` must point into paired
// token memory.
void CaptureReplayRecord::writeMarker(Token* token, Marker marker, DrawPacket* packet) {
  *token = {static_cast<uint64_t>(marker), &markerTag};
  TokenCompanion& companion = companionOf(token);
  companion.hash = static_cast<uint64_t>(marker);
  companion.packet = packet;
}

void ResetDrawCapture(CaptureReplayRecord& record) {
  record.vertexFlags = kUnsupportedFormat;
  record.commands.currentBlock[0] = record.commands.currentBlock[1] = nullptr;
  record.replayPosition = -1;
  record.drawnFormatFlags = 0;
}

bool IsCapturing(const CaptureReplayRecord& record) { return record.capturing; }

bool CapturesNextDraw(const CaptureReplayRecord& record) {
  // A restart waits until every nested display list has ended.
  const bool resumes = record.mode == CaptureMode::Capturing && record.listDepth == 0 &&
                       record.captureFlags.any(CaptureFlag::RestartAtNextDraw);
  return record.capturing || resumes;
}

bool IsSegmentActive(const CaptureReplayRecord& record) { return record.segmentActive; }

bool IsCacheEnabled(const CaptureReplayRecord& record) { return record.enabled; }

bool HoldsCommandStreams(const CaptureReplayRecord& record) { return record.commands.commandRedirect; }

void ForgetArrayFormat(CaptureReplayRecord& record) { record.arrayFormat = kNoVertexFormat; }

}  // namespace vek::capture
