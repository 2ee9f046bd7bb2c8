#pragma once

namespace vek::capture {

struct CaptureReplayRecord;

/// At the glEnd of a re-captured primitive (`atEnd`), or where its calls line up with the recording again, or after a
/// few that evidently do not: puts the recording back and decides where the replay goes on. The
/// recorded primitive takes the new vertex values in place when only they changed; a recorded primitive that equals
/// what was drawn is accepted in its place, the one expected first, then its neighbours, then any of the same draw
/// hash; otherwise the primitive stays drawn live and the replay goes on after the recorded one. A frame whose missed
/// vertices pass a tenth of those recorded ends its replay. Before the glEnd the replay goes on inside the recorded
/// primitive that it found, or the rest of the primitive is drawn live under a layer of the ordinary entries.
void ResolveRecapture(CaptureReplayRecord& record, bool atEnd);

/// The glEnd of a primitive whose rest was drawn live: it is drawn, and the replay goes on after its recording, or
/// ends where `resume` says that the recording ended inside it.
void FinishLivePrimitive(CaptureReplayRecord& record, bool resume);

}  // namespace vek::capture
