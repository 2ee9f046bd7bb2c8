#include "capture/cache_calls.h"

#include "capture/capture_record.h"
#include "capture/immediate/recapture_state.h"
#include "capture/stream/command_capture.h"
#include "capture/stream/segments.h"
#include "gl/dlist/list_heap.h"
#include "gl/dlist/list_state.h"
#include "gl/driver_context.h"
#include "gl/flush.h"

namespace vek::capture {
namespace {

/// Draws that may restart a capture after lists ran, before the capture gives up.
constexpr uint32_t kMaxListResumes = 16;

size_t ListBytes(const gl::DriverContext& context) {
  return context.lists && context.lists->heap ? context.lists->heap->bytesInUse() : 0;
}

}  // namespace

void BeginCallListExecution(CaptureReplayRecord& record) {
  // A list run inside a recorded primitive has spoilt it already: the recording goes on, and ends before the
  // primitive's glBegin at its glEnd, or at the list's own.
  if (record.mode == CaptureMode::Capturing && record.capturing && record.context.insideBeginEnd && record.segmentStart)
    return;
  if (record.captureFlags.any(CaptureFlag::InListExecution)) {
    ++record.listDepth;
    record.captureFlags.set(CaptureFlag::RestartAtNextDraw);
    return;
  }
  record.captureFlags.set(CaptureFlag::InListExecution);
  if (record.mode == CaptureMode::Capturing) {
    EndCommandCapture(record);
    ++record.listDepth;
    record.captureFlags.set(CaptureFlag::RestartAtNextDraw);
    record.captureFlags.set(CaptureFlag::ListInPrimitive, record.context.insideBeginEnd);
    record.capturing = false;
    return;
  }
  if (record.mode == CaptureMode::Replaying) {
    EndReplaySegment(record);
    // The list may set current values that the recorded primitives after it did not take: each that the replay
    // accepts next is checked against them.
    if (record.recaptureState) record.recaptureState->valuesUnsure = true;
  }
  ++record.listDepth;
  record.captureFlags.set(CaptureFlag::RestartAtNextDraw);
}

void EndCallListExecution(CaptureReplayRecord& record) {
  if (record.listDepth == 0 || --record.listDepth != 0) return;
  const Flags<CaptureFlag> restart =
      CaptureFlag::RestartAtNextDraw | CaptureFlag::InListExecution | CaptureFlag::ListInPrimitive;
  if (record.mode == CaptureMode::Capturing) {
    // A list called inside a primitive, or one that leaves a primitive open, ends the segment: the capture cannot take
    // up again inside glBegin and glEnd, nor amid the application's calls for a primitive that the list's glEnd closed.
    if (record.captureFlags.any(CaptureFlag::ListInPrimitive) || record.context.insideBeginEnd) {
      record.mode = CaptureMode::Idle;
      record.segmentActive = false;
      PushCaptureTable(record, nullptr);
      record.captureFlags.clear(restart);
    } else if (record.listResumes > kMaxListResumes || ListBytes(record.context) > record.listBytesLimit) {
      record.captureFlags.clear(restart);
      record.segmentStart = nullptr;
      record.capturing = true;
      FinishCaptureSegment(record, false);
    }
  } else if (record.mode == CaptureMode::Replaying) {
    gl::FlushPendingWork(record.context);
  }
}

}  // namespace vek::capture
