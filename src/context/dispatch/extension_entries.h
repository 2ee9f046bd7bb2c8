#pragma once

#include <string_view>

#include "context/table/slot.h"

namespace vek::context {

/// Chooses what the lookup hands out from now on. Applications keep those pointers and use them in any context, so the
/// entries must belong to none, and must live as long as the library.
void PublishExtensionEntries(const Entries& entries);

/// The entry of a GL name that the runtime does not export itself. Null for any other name, and for every name until a
/// context has been made current.
EntryFunction FindExtensionProc(std::string_view name);

}  // namespace vek::context
