#include "context/activation.h"

#include "context/context_root.h"
#include "context/driver_context.h"
#include "context/names/object_namespace.h"

namespace vek {

void ActivateContext(DriverContext& context) {
  // PENDING(mt): StartWorkerThread
  DispatchState& dispatch = context.dispatch;
  dispatch.remove(*context.nullTable);
  if (!dispatch.hasBaseLayer()) {
    dispatch.push(*context.immediateTable, DispatchZone::Lower);
    if (context.appHookTable) dispatch.push(*context.appHookTable, DispatchZone::Upper);
  }
  dispatch.attachToThread(context.root->icdHandle);
  // PENDING(capture): ActivateCaptureDispatch
}

void ActivateContextWithoutSurface(DriverContext& context) {
  // PENDING(mt): InitMtQueue on first use; the worker stays off
  // PENDING(capture): DeactivateCaptureDispatch
  DispatchState& dispatch = context.dispatch;
  if (!dispatch.isOnTop(*context.nullTable)) dispatch.push(*context.nullTable, DispatchZone::Upper);
  dispatch.attachToThread(context.root->icdHandle);
}

void DeactivateDriverContext(DriverContext& context) {
  // PENDING(mt): QueueKickWorker
  // A sharing context may delete or refill the buffers that this one's vertex streams still name.
  if (context.names->isShared()) context.emission.deactivate();
  DispatchState::detachThread();
}

}  // namespace vek
