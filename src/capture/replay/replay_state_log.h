#pragma once

#include "capture/cache_calls.h"

namespace vek::capture {

struct CaptureReplayRecord;

/// Draws the packets that the replay accepted and has not drawn yet, those from `logCursor` up to `currentPacket`, from
/// the vertex data that the capture left in GPU memory, and moves `logCursor` to `currentPacket`. Whatever must see
/// the accepted draws' results calls it first. Records nothing, and touches no GL state.
void ReplayStateLog(CaptureReplayRecord& record);

}  // namespace vek::capture
