#pragma once

#include "gl/capture_hooks.h"
#include "gl/dlist/list_state.h"
#include "gl/driver_context.h"

namespace vek::gl {

/// Hands every batched primitive and pending draw to the hardware context, before a change that they must not see.
/// Every draw that changes state comes here, so it is inline.
inline void FlushPendingWork(DriverContext& context) {
  // In a replay, the draws accepted so far come first.
  if (context.capture) CaptureCalls().drawAcceptedPackets(*context.capture);
  context.batch.flushPrimitive();
  context.emission.flushPendingDraws();
  if (context.lists) context.lists->batcher.processDeferredWork();
}

}  // namespace vek::gl
