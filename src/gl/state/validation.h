#pragma once

#include "context/fwd.h"

namespace vek::gl {

/// Sends on what has changed in the marked groups. Before the first thing that it sends, it flushes the draws that are
/// pending, so they keep the old state; when every value is back where it was, it neither flushes nor sends.
void ValidateDirtyState(GLStateRecord& state);

/// The same for the program enables alone, for those who need to know which programs would draw.
void ValidateProgramEnables(GLStateRecord& state);

/// Sends all state, changed or not, and forgets the pending error.
void ApplyAllStateGroups(GLStateRecord& state);

/// Sends all that goes to the hardware again, changed or not: for a layer whose entries have been replaced.
void ResendHardwareState(GLStateRecord& state);

}  // namespace vek::gl
