#pragma once

#include "context/entry_form.h"
#include "context/table/command.h"

namespace vek::capture {

/// The replay table's draw entries, glDrawArrays, glDrawElements, glDrawRangeElements and the two multi-draws, that
/// find the context as `form` says.
context::DispatchTemplate ReplayDrawEntries(context::EntryForm form);
/// The entries that the replay table is built with, before the set-up puts those of the context's form in their
/// place. They hash every recorded page again, whatever the page tracker says.
context::DispatchTemplate AllPagesReplayDrawEntries();

}  // namespace vek::capture
