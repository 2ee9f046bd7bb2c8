/*
 * Binds a context to the calling thread by arranging its dispatch layers and then attaching the
 * stack. With a surface the null table comes off; without one it goes on top, and the layers below
 * survive. Deactivation unbinds the thread and leaves the stack as it is.
 */
#include "context/activation.h"

#include "capture/frame/capture_setup.h"
#include "context/context_root.h"
#include "context/driver_context.h"
#include "context/names/object_namespace.h"

namespace vek {

void ActivateContext(DriverContext& context) {
  // PENDING(mt): StartWorkerThread
  DispatchState& dispatch = context.dispatch;
  dispatch.remove(*context.nullTable);
  // A context that was active before still has its layers; pushing again would stack them twice.
  if (!dispatch.hasBaseLayer()) {
    dispatch.push(*context.immediateTable, DispatchZone::Lower);
    if (context.appHookTable) dispatch.push(*context.appHookTable, DispatchZone::Upper);
  }
  dispatch.attachToThread(context.root->icdHandle);
  ActivateCaptureDispatch(context);
}

void ActivateContextWithoutSurface(DriverContext& context) {
  // PENDING(mt): InitMtQueue on first use; the worker stays off
  DeactivateCaptureDispatch(context);
  DispatchState& dispatch = context.dispatch;
  if (!dispatch.isOnTop(*context.nullTable)) dispatch.push(*context.nullTable, DispatchZone::Upper);
  dispatch.attachToThread(context.root->icdHandle);
}

void DeactivateDriverContext(DriverContext&) {
  // PENDING(mt): QueueKickWorker
  DispatchState::detachThread();
}

}  // namespace vek
