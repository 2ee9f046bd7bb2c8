#pragma once

#include "context/fwd.h"
#include "gl/table/command.h"

namespace vek {

struct CaptureReplayRecord;

/// What an entry of the capture table does to the recording before it passes its call on, unchanged, to the entries
/// beneath the layer.
enum class CaptureEffect : uint8_t {
  /// The slot is not in the table: the layer beneath answers it.
  Absent,
  /// Marks the open primitive, or the next draw, as one that cannot be recorded.
  Unrecordable,
  /// Marks it only while a draw or primitive is being recorded.
  UnrecordableWhileRecording,
  /// Ends the segment before the call runs.
  EndSegment,
  /// Marks a recorded primitive; outside one, ends the segment.
  Evaluator,
  /// Runs as a display list would, with the recording suspended.
  ListExecution,
  /// glCallList and glCallLists: a list that starts inside a recorded draw ends it.
  CallList,
  /// Passes on without a step of its own.
  PassOn,
  /// A draw from arrays, which may be recorded.
  Draw,
};

/// The effect of each slot of the capture table; every slot with an effect other than `Absent` is in it.
CaptureEffect CaptureEffectOf(Slot slot);

/// The pairs of the capture table before the capture entries are patched in: one for every slot whose effect is not
/// `Absent`.
DispatchTemplate CaptureLayerTemplate();

/// The draws from arrays can be recorded from where they lie: no array is read from a buffer object.
bool CanRecordArrays(const DriverContext& context);

/// Ends the segment before a call that cannot be recorded, sealing an open record first. Nothing when no segment is
/// open and no restart after a display list is due.
void AbandonCaptureSegment(CaptureReplayRecord& record);

}  // namespace vek
