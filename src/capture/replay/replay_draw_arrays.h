#pragma once

#include "capture/replay/replay_matching.h"
#include "context/entry_form.h"
#include "context/fwd.h"
#include "gl/table/command.h"
#include "vek/gl.h"

namespace vek {

/// The glDrawArrays of a replay. A draw that its recording stands for is only accepted: the cursor moves past its
/// token, and its recorded packet is drawn again later with those that wait. Any other draw is a miss. Every draw
/// that the ordinary entry would refuse goes to it, for its error.
template <PageCheck P>
void ReplayDrawArrays(DriverContext& context, GLenum mode, GLint first, GLsizei count);

/// The replay table's draw entries that find the context as `form` says.
DispatchTemplate ReplayDrawEntries(EntryForm form);
/// The entry that the replay table is built with, before the set-up puts those of the context's form in its place.
/// It hashes every recorded page again, whatever the page tracker says.
SignatureOf<Slot::DrawArrays>* AllPagesReplayDrawArrays();

}  // namespace vek
