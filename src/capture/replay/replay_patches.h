#pragma once

namespace vek::capture {

struct CaptureReplayRecord;
struct ReplayedArrayDraw;

/// The recorded draw at the cursor is the missed draw with other data. Where its recorded vertices lie in one of the
/// layouts that can be written in place, the vertices that differ are copied over them and queued for upload, and the
/// draw is accepted. False when the layout cannot be patched, or when a patched range would overlap an earlier one of
/// the replay; the draw's token then matches nothing again.
bool PatchRecordedDraw(CaptureReplayRecord& record, const ReplayedArrayDraw& draw);

}  // namespace vek::capture
