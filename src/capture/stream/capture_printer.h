#pragma once

#include <string>

namespace vek::capture {

struct CaptureReplayRecord;

/// The recording as text: each token with its kind, key, companion hash and what it points to, then each packet. A
/// failing test shows it.
std::string PrintCaptureStream(const CaptureReplayRecord& record);
std::string PrintPackets(const CaptureReplayRecord& record);

}  // namespace vek::capture
