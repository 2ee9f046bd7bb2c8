#pragma once

#include "context/table/slot.h"

namespace vek::context {

// A thunk belongs to a slot but to no context: it jumps to the front entry of whichever context is current on the
// calling thread, and to the default handler when none is. Either kind serves contexts of every form.

const Entries& WindowContextThunks();
const Entries& ThreadSlotThunks();

}  // namespace vek::context
