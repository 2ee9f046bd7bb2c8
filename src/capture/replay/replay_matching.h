#pragma once

#include <cstdint>

namespace vek::capture {

struct CaptureReplayRecord;
struct DrawPacket;
struct DrawPageRecord;

/// The steps that every replay draw entry takes to decide whether a draw is the one that the recording expects next,
/// with everything it reads unchanged since it was recorded.

/// Which recorded pages a draw's page check hashes again: those whose status says that they may have changed, or all.
enum class PageCheck : uint8_t { Changed, AllPages };

struct TokenSearch {
  /// The token at the cursor has the draw's hash.
  bool found = false;
  /// The cursor was parked after a miss and went back to the recording; the draw may not be patched.
  bool parked = false;
};

/// Brings the cursor to the token of the draw with hash `key`: past the markers that stand before it, back from
/// where a miss parked it, or, for a draw of more than 16 vertices, to a later recorded draw with that hash.
TokenSearch SeekReplayToken(CaptureReplayRecord& record, uint64_t key, uint32_t count);

/// The record of the draw whose token stands at the cursor; null when the cursor stands on anything else.
DrawPageRecord* DrawRecordAtCursor(const CaptureReplayRecord& record);

/// Whether the current values that the packet took in place of arrays are still those it recorded. Only values that
/// have changed since the device last read them are hashed.
bool CheckCurrentAttribs(const CaptureReplayRecord& record, const DrawPacket& packet);

/// Whether every recorded page that the check names still holds the bytes that were hashed there. A failed check
/// leaves an array draw with no pages, so that it is compared by its whole data from then on.
template <PageCheck P>
bool CheckRecordedPages(CaptureReplayRecord& record, DrawPageRecord& draw);

/// The draw stands for itself: the cursor moves past its token, and its packet waits to be drawn again.
void AcceptReplayDraw(CaptureReplayRecord& record, const DrawPageRecord& draw);

}  // namespace vek::capture
