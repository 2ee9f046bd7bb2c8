#include <optional>

#include "context/dispatch/dispatch_state.h"
#include "context/dispatch/icd_handle.h"
#include "context/table/driver_exports.h"
#include "icd/binding.h"
#include "platform/process.h"
#include "trace/servers/settings_handoff.h"
#include "wp/context.h"
#include "wp/surface_object.h"
#include "wp/wp_display.h"
#include "wp/wp_thread_state.h"

namespace vek::icd {

using context::DriverContextId;
using context::IcdContextHandle;
using wp::WpDisplay;
using wp::WpHandle;

namespace {

/// What a plane's swap finds under the entry lock: the window platform's swap, or the answer where there is none.
struct PlaneSwap {
  std::optional<wp::WpSwap> swap;
  bool answer = false;
};

PlaneSwap FindPlaneSwap(IcdGlobalRecord& icd, HDC dc, int layerPlane) {
  // An application that keeps to one window and one context still gives back the windows that it destroyed.
  icd.sweepGoneWindows();
  const Drawables& drawables = icd.drawables;
  // A plane above the bound one, on the same DC, stands for the bound one.
  const bool meansBound = drawables.bound.dc == dc && drawables.boundLayerPlane < layerPlane;
  const Drawable drawable = meansBound ? drawables.bound : drawables.find(dc, layerPlane);
  if (drawable) return {.swap = wp::WpSwapBuffers(*drawable.display, drawable.surface)};
  // A window that has a format but was never drawn to has nothing to show; one without a format cannot be swapped.
  if (drawables.pixelFormatOf(dc) == 0) return {.answer = FailWith(platform::kErrorInvalidPixelFormat) != 0};
  return {.answer = icd.displayOf(dc) != nullptr};
}

/// What the tool servers changed in the present takes effect before the swap returns, under the entry lock taken
/// again, so that the next frame draws with it.
bool TakeSettingsFromThePresent(bool swapped) {
  if (trace::SettingsChangeWaiting()) WithIcd([](IcdGlobalRecord&) { return true; });
  return swapped;
}

/// The window is found under the entry lock, and its frame shown after the lock is let go, so that a swap that waits
/// for its present holds up no other thread's calls.
bool SwapLayerPlane(HDC dc, int layerPlane) {
  const PlaneSwap found =
      WithIcd([&](IcdGlobalRecord& icd) { return FindPlaneSwap(icd, dc, layerPlane); }, IcdQueue::Keep);
  if (!found.swap) return TakeSettingsFromThePresent(found.answer);
  if (TakeSettingsFromThePresent(WithoutThrowing([&] { return wp::WpFinishSwap(*found.swap); }))) return true;
  const bool outOfMemory = wp::GetWpThreadState().lastError == wp::WpError::BadAlloc;
  return FailWith(outOfMemory ? platform::kErrorNotEnoughMemory : platform::kErrorInvalidHandle) != 0;
}

/// The window that the thread's context leaves may be gone already.
bool ReleaseCurrent(IcdGlobalRecord& icd, WpDisplay& display) {
  const bool released = wp::WpReleaseCurrent(display);
  icd.sweepGoneWindows();
  return released;
}

/// Runs `operation` on the display of one of the application's contexts.
template <class Operation>
BOOL WithDisplayOf(DriverContextId id, Operation operation) {
  return WithIcd([&](IcdGlobalRecord& icd) {
    WpDisplay* display = icd.contexts.displayOf(id);
    return display && operation(*display);
  });
}

}  // namespace

IcdContextHandle* FindIcdContextHandle(IcdGlobalRecord& icd, HDC dc, WpHandle id) {
  const WpDisplay* display = icd.displayOf(dc);
  const wp::WpContext* context = display ? display->findContext(id) : nullptr;
  return context ? context->icdHandle() : nullptr;
}

bool BindContext(IcdGlobalRecord& icd, HDC drawDc, HDC readDc, WpHandle id) {
  const IcdContextHandle* handle = FindIcdContextHandle(icd, drawDc, id);
  if (!handle) return false;
  Drawables& drawables = icd.drawables;
  const Drawable draw = drawables.findOrCreate(icd, drawDc, handle->layerPlane);
  const Drawable read = drawables.findOrCreate(icd, readDc, handle->layerPlane);
  if (!draw || !read) return false;
  // A context draws only to surfaces of the format that it was made for.
  const wp::WpContext* context = draw.display->findContext(id);
  const wp::WpSurfaceObject* surface = draw.object();
  if (context && surface && context->config() != &surface->config())
    return FailWith(platform::kErrorInvalidPixelFormat) != 0;
  const wp::WpSurfaceObject* readSurface = read.object();
  if (context && readSurface && context->config() != &readSurface->config())
    return FailWith(ERROR_INVALID_PIXEL_TYPE_ARB) != 0;

  icd.sweepGoneWindows();
  const bool bound = wp::WpMakeCurrent(*draw.display, draw.surface, read.surface, id);
  if (!bound && wp::GetWpThreadState().lastError == wp::WpError::BadAlloc) FailWith(platform::kErrorNotEnoughMemory);
  drawables.bound = bound ? draw : Drawable{};
  drawables.boundLayerPlane = bound ? handle->layerPlane : 0;
  return bound;
}

}  // namespace vek::icd

using namespace vek;
using namespace vek::icd;

context::DriverContextId DrvCreateContext(HDC dc) { return DrvCreateLayerContext(dc, 0); }

context::DriverContextId DrvCreateLayerContext(HDC dc, int layerPlane) {
  return icd::WithIcd([&](icd::IcdGlobalRecord& icd) -> context::DriverContextId {
    const icd::PixelFormatList* formats = icd.formatsOf(dc);
    const wp::WpConfig* config = formats ? formats->config(icd.drawables.pixelFormatOf(dc), layerPlane) : nullptr;
    if (!config || !config->accelerated) return icd::FailWith(platform::kErrorInvalidPixelFormat);

    auto handle = std::make_unique<context::IcdContextHandle>(layerPlane);
    handle->wrapFinish = !config::LiveSettings.FinishUnwrapped;
    const wp::WpHandle id = formats->display().createContext(*config, std::move(handle));
    if (id) {
      icd.contexts.add(id, formats->display());
    } else if (wp::GetWpThreadState().lastError == wp::WpError::BadAlloc) {
      // The first context opens the adapter, which needs memory of its own.
      icd::FailWith(platform::kErrorNotEnoughMemory);
    }
    return id;
  });
}

BOOL DrvDeleteContext(context::DriverContextId id) {
  // After the detach there is nothing left to delete.
  if (const EntryGuard guard(icd::IcdLock()); !icd::gIcd) return TRUE;
  return WithDisplayOf(id, [&](wp::WpDisplay& display) {
    icd::gIcd->contexts.remove(id);
    const bool deleted = wp::WpDeleteContext(display, id);
    // Its window may be gone already, and the context was the last to draw to it.
    icd::gIcd->sweepGoneWindows();
    return deleted;
  });
}

const context::ProcTable* DrvSetContext(HDC dc, context::DriverContextId id,
                                        context::SetProcTableCallback setProcTable) {
  return icd::WithIcd([&](icd::IcdGlobalRecord& icd) -> const context::ProcTable* {
    context::IcdContextHandle* handle = icd::FindIcdContextHandle(icd, dc, id);
    if (!handle) return nullptr;
    if (handle->setProcTable != setProcTable) handle->setProcTable = setProcTable;
    const bool done = dc ? icd::BindContext(icd, dc, dc, id) : icd::ReleaseCurrent(icd, *icd.contexts.displayOf(id));
    if (!done) return nullptr;
    context::DispatchState::settleCallingThread();
    return &handle->procTable;
  });
}

BOOL DrvReleaseContext(context::DriverContextId id) {
  return WithDisplayOf(id, [](wp::WpDisplay& display) { return icd::ReleaseCurrent(*icd::gIcd, display); });
}

BOOL DrvCopyContext(context::DriverContextId source, context::DriverContextId destination, UINT attributeMask) {
  return WithDisplayOf(source, [&](wp::WpDisplay& display) {
    if (wp::WpCopyContext(display, source, destination, attributeMask)) return true;
    // The GL refuses a source that has never drawn to a window: it has no state of its own to give.
    switch (wp::GetWpThreadState().lastError) {
      case wp::WpError::BadParameter: return icd::FailWith(platform::kErrorInvalidData) != 0;
      case wp::WpError::BadAccess: return icd::FailWith(ERROR_BUSY) != 0;
      default: return icd::FailWith(platform::kErrorInvalidHandle) != 0;
    }
  });
}

BOOL DrvShareLists(context::DriverContextId source, context::DriverContextId joining) {
  return WithDisplayOf(source, [&](wp::WpDisplay& display) {
    if (wp::WpShareLists(display, source, joining)) return true;
    // The GL refuses a joining context that has objects of its own: its names are in use.
    const bool refused = wp::GetWpThreadState().lastError == wp::WpError::BadParameter;
    return icd::FailWith(refused ? ERROR_BUSY : platform::kErrorInvalidHandle) != 0;
  });
}

BOOL DrvSwapBuffers(HDC dc) { return DrvSwapLayerBuffers(dc, WGL_SWAP_MAIN_PLANE); }

BOOL DrvSwapLayerBuffers(HDC dc, UINT planes) {
  if (planes & ~UINT{WGL_SWAP_MAIN_PLANE | WGL_SWAP_OVERLAY1 | WGL_SWAP_UNDERLAY1})
    return icd::FailWith(platform::kErrorInvalidData);
  const auto swap = [&](UINT bit, int layerPlane) { return !(planes & bit) || icd::SwapLayerPlane(dc, layerPlane); };
  return swap(WGL_SWAP_MAIN_PLANE, 0) && swap(WGL_SWAP_OVERLAY1, 1) && swap(WGL_SWAP_UNDERLAY1, -1);
}
