#pragma once

#include <cstdint>

#include "vek/gl.h"

namespace vek {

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

/// A draw that was recorded and is not yet complete: the draw paths call the hooks below for it.
bool HasOpenArrayDraw(const CaptureReplayRecord& record);

/// After the recorded draw was added to the waiting draws: completes its packet with `count` vertices.
void CaptureDrawHook(CaptureReplayRecord& record, uint32_t count);
/// After a piece of a recorded draw that is drawn in several was added: the piece becomes a packet of its own, which
/// the next piece continues with `repeated` of its vertices drawn again.
void CaptureDrawPiece(CaptureReplayRecord& record, GLenum mode, uint32_t count, uint32_t repeated);

}  // namespace vek
