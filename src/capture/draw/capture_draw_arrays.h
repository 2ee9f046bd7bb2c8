#pragma once

#include "capture/cache_calls.h"

#include <cstdint>

#include "vek/gl.h"

namespace vek::capture {

struct CaptureReplayRecord;

/// While a frame is captured, a glDrawArrays is recorded before it is drawn: a draw token whose key hashes the arrays'
/// addresses and strides, the mode, the first vertex and the count, whose companion holds the hash of every vertex's
/// data, and whose `DrawPageRecord` names each page of client memory that the draw reads, with the hash of the bytes
/// read there. Both return false when the draw is not recorded: its arrays are unsupported (the segment has ended) or
/// the recording could not take it.
///
/// `Paged` asks the page tracker for each page's status; `Plain`, without a tracker, marks every page as one whose data
/// may have changed, so that a replay hashes it again.
bool CaptureDrawArraysPaged(CaptureReplayRecord& record, GLenum mode, int32_t first, int32_t count);
bool CaptureDrawArraysPlain(CaptureReplayRecord& record, GLenum mode, int32_t first, int32_t count);

}  // namespace vek::capture
