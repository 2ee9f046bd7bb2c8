#include "context/flush.h"

#include "capture/capture_record.h"
#include "capture/replay/replay_state_log.h"
#include "context/driver_context.h"
#include "gl/dlist/list_state.h"

namespace vek {

void FlushPendingWork(DriverContext& context) {
  // In a replay, the draws accepted so far come first.
  if (context.capture) DrawAcceptedPackets(*context.capture);
  context.batch.flushPrimitive();
  context.emission.flushPendingDraws();
  if (context.lists) context.lists->batcher.processDeferredWork();
}

}  // namespace vek
