#pragma once

#include "capture/stream/block_list.h"
#include "capture/stream/token.h"

namespace vek {

struct CaptureReplayRecord;

/// What a replay keeps for the calls that stray from its recording. While calls between primitives are dropped after
/// a miss, the stream cursor stands on the `ParkMarker`; while a missed primitive is recorded anew, on the
/// `TrapMarker`. Every comparison fails against either, and `savedCursor` holds where the replay left the recording.
struct RecaptureState {
  RecaptureState() = default;
  RecaptureState(const RecaptureState&) = delete;
  RecaptureState& operator=(const RecaptureState&) = delete;

  /// One block of two tokens: the `TrapMarker`, then the `ParkMarker`.
  PairedBlockList trapStream;
  StreamCursor<Token> trapCursor;
  StreamCursor<Token> parkCursor;
  /// The position in the recording at the miss, from which the replay goes on.
  StreamCursor<Token> savedCursor;
  /// Calls were dropped while the cursor was parked.
  bool droppedCalls = false;
};

/// Makes the record's state at its first replay. False when it cannot be had; the replay then does not start.
bool BuildRecaptureState(CaptureReplayRecord& record);
/// Frees it, with the recording it served.
void ReleaseRecaptureState(CaptureReplayRecord& record);

}  // namespace vek
