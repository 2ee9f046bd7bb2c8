#pragma once

namespace vek {

/// The recorded calls of earlier frames, against which this frame is matched.
struct CaptureReplayRecord {
  // PENDING(capture): the whole record
};

}  // namespace vek
