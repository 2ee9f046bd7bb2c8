#pragma once

#include "context/table/slot.h"

namespace vek::context {

/// For every slot a handler that ignores its arguments and returns zero.
extern const Entries kDefaultEntries;

}  // namespace vek::context
