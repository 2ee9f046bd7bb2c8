#pragma once

#include "context/fwd.h"

namespace vek::gl {

/// Hands every batched primitive and pending draw to the hardware context, before a change that they must not see.
void FlushPendingWork(DriverContext& context);

}  // namespace vek::gl
