/*
 * Switches the calling thread between a context's working entries, entries topped by the null
 * table, and none. Activation removes the null table that the surfaceless path pushes, and both
 * attach the dispatch to the thread once its layers are in place.
 */
#include "mt/activation.h"

#include "capture/frame/capture_setup.h"
#include "context/context_root.h"
#include "context/names/object_namespace.h"
#include "gl/driver_context.h"
#include "mt/drain.h"
#include "mt/mt_queue.h"
#include "mt/worker.h"

namespace vek::mt {

using context::DispatchState;
using context::DispatchZone;
using gl::DriverContext;

void ActivateContext(DriverContext& context) {
  StartWorkerThread(context);
  DispatchState& dispatch = context.dispatch;
  dispatch.remove(*context.nullTable);
  // Layers stay in the dispatch between activations, so a context that already has its base gets
  // no second copy.
  if (!dispatch.hasBaseLayer()) {
    dispatch.push(*context.immediateTable, DispatchZone::Lower);
    if (context.appHookTable) dispatch.push(*context.appHookTable, DispatchZone::Upper);
  }
  dispatch.attachToThread(context.root->icdHandle);
  capture::ActivateCaptureDispatch(context);
}

void ActivateContextWithoutSurface(DriverContext& context) {
  // Packets are dropped until the context is current with a surface again.
  MtQueue& queue = *context.queue;
  if (queue.initialised || InitMtQueue(context)) queue.workerActive = false;
  capture::DeactivateCaptureDispatch(context);
  DispatchState& dispatch = context.dispatch;
  // Repeated calls leave a single null table on top.
  if (!dispatch.isOnTop(*context.nullTable)) dispatch.push(*context.nullTable, DispatchZone::Upper);
  dispatch.attachToThread(context.root->icdHandle);
}

void DeactivateDriverContext(DriverContext& context) {
  // The drain comes first, as only the thread on which the context is current may drain its queue.
  QueueKickWorker(*context.queue);
  DispatchState::detachThread();
}

}  // namespace vek::mt
