#include "context/flush.h"

#include "capture/capture_record.h"
#include "capture/replay/replay_state_log.h"
#include "context/driver_context.h"

namespace vek {

void FlushPendingWork(DriverContext& context) {
  // In a replay, the draws accepted so far come first.
  if (context.capture) DrawAcceptedPackets(*context.capture);
  context.batch.flushPrimitive();
  context.emission.flushPendingDraws();
  // PENDING(gl/dlist/optimiser): ProcessDeferredListWork
}

}  // namespace vek
