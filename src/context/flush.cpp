#include "context/flush.h"

#include "context/driver_context.h"

namespace vek {

void FlushPendingWork(DriverContext& context) {
  context.batch.flushPrimitive();
  context.emission.flushPendingDraws();
  // PENDING(gl/dlist/optimiser): ProcessDeferredListWork
}

}  // namespace vek
