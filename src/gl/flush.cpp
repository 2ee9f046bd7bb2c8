#include "gl/flush.h"

#include "gl/capture_hooks.h"
#include "gl/dlist/list_state.h"
#include "gl/driver_context.h"

namespace vek::gl {

void FlushPendingWork(DriverContext& context) {
  // In a replay, the draws accepted so far come first.
  if (context.capture) CaptureCalls().drawAcceptedPackets(*context.capture);
  context.batch.flushPrimitive();
  context.emission.flushPendingDraws();
  if (context.lists) context.lists->batcher.processDeferredWork();
}

}  // namespace vek::gl
