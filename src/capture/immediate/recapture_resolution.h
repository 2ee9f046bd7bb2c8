#pragma once

namespace vek {

struct CaptureReplayRecord;

/// At the glEnd of a re-captured primitive: puts the recording back and decides where the replay goes on. The
/// recorded primitive takes the new vertex values in place when only they changed; a recorded primitive that equals
/// what was drawn is accepted in its place, the one expected first, then its neighbours, then any of the same draw
/// hash; otherwise the primitive stays drawn live and the replay goes on after the recorded one. A frame whose missed
/// vertices pass a tenth of those recorded ends its replay.
void ResolveRecapture(CaptureReplayRecord& record);

}  // namespace vek
