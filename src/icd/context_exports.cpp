#include "context/dispatch/icd_handle.h"
#include "context/table/driver_exports.h"
#include "icd/binding.h"
#include "platform/process.h"
#include "wp/context.h"
#include "wp/surface_object.h"
#include "wp/wp_display.h"
#include "wp/wp_thread_state.h"

namespace vek {
namespace {

bool SwapLayerPlane(IcdGlobalRecord& icd, HDC dc, int layerPlane) {
  const Drawables& drawables = icd.drawables;
  // A plane above the bound one, on the same DC, stands for the bound one.
  const bool meansBound = drawables.bound.dc == dc && drawables.boundLayerPlane < layerPlane;
  const Drawable drawable = meansBound ? drawables.bound : drawables.find(dc, layerPlane);
  if (drawable) {
    if (WpSwapBuffers(*drawable.display, drawable.surface)) return true;
    const bool outOfMemory = GetWpThreadState().lastError == WpError::BadAlloc;
    return FailWith(outOfMemory ? platform::kErrorNotEnoughMemory : platform::kErrorInvalidHandle) != 0;
  }
  // A window that has a format but was never drawn to has nothing to show; one without a format cannot be swapped.
  if (drawables.pixelFormatOf(dc) == 0) return FailWith(platform::kErrorInvalidPixelFormat) != 0;
  return icd.displayOf(dc) != nullptr;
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
  const WpContext* context = display ? display->findContext(id) : nullptr;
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
  const WpContext* context = draw.display->findContext(id);
  const WpSurfaceObject* surface = draw.object();
  if (context && surface && context->config() != &surface->config())
    return FailWith(platform::kErrorInvalidPixelFormat) != 0;
  const WpSurfaceObject* readSurface = read.object();
  if (context && readSurface && context->config() != &readSurface->config())
    return FailWith(ERROR_INVALID_PIXEL_TYPE_ARB) != 0;

  if (drawables.sweep()) icd.displays.forgetStaleHandles();
  const bool bound = WpMakeCurrent(*draw.display, draw.surface, read.surface, id);
  if (!bound && GetWpThreadState().lastError == WpError::BadAlloc) FailWith(platform::kErrorNotEnoughMemory);
  drawables.bound = bound ? draw : Drawable{};
  drawables.boundLayerPlane = bound ? handle->layerPlane : 0;
  return bound;
}

}  // namespace vek

using namespace vek;

DriverContextId DrvCreateContext(HDC dc) { return DrvCreateLayerContext(dc, 0); }

DriverContextId DrvCreateLayerContext(HDC dc, int layerPlane) {
  return WithIcd([&](IcdGlobalRecord& icd) -> DriverContextId {
    const PixelFormatList* formats = icd.formatsOf(dc);
    const WpConfig* config = formats ? formats->config(icd.drawables.pixelFormatOf(dc), layerPlane) : nullptr;
    if (!config || !config->accelerated) return FailWith(platform::kErrorInvalidPixelFormat);

    auto handle = std::make_unique<IcdContextHandle>(layerPlane);
    handle->wrapFinish = !LiveSettings.FinishUnwrapped;
    const WpHandle id = formats->display().createContext(*config, std::move(handle));
    if (id) icd.contexts.add(id, formats->display());
    return id;
  });
}

BOOL DrvDeleteContext(DriverContextId id) {
  // After the detach there is nothing left to delete.
  if (const EntryGuard guard(IcdLock()); !gIcd) return TRUE;
  return WithDisplayOf(id, [&](WpDisplay& display) {
    gIcd->contexts.remove(id);
    return WpDeleteContext(display, id);
  });
}

const ProcTable* DrvSetContext(HDC dc, DriverContextId id, SetProcTableCallback setProcTable) {
  return WithIcd([&](IcdGlobalRecord& icd) -> const ProcTable* {
    IcdContextHandle* handle = FindIcdContextHandle(icd, dc, id);
    if (!handle) return nullptr;
    if (handle->setProcTable != setProcTable) handle->setProcTable = setProcTable;
    const bool done = dc ? BindContext(icd, dc, dc, id) : WpReleaseCurrent(*icd.contexts.displayOf(id));
    return done ? &handle->procTable : nullptr;
  });
}

BOOL DrvReleaseContext(DriverContextId id) { return WithDisplayOf(id, WpReleaseCurrent); }

BOOL DrvCopyContext(DriverContextId source, DriverContextId destination, UINT attributeMask) {
  return WithDisplayOf(source,
                       [&](WpDisplay& display) { return WpCopyContext(display, source, destination, attributeMask); });
}

BOOL DrvShareLists(DriverContextId source, DriverContextId joining) {
  return WithDisplayOf(source, [&](WpDisplay& display) { return WpShareLists(display, source, joining); });
}

BOOL DrvSwapBuffers(HDC dc) { return DrvSwapLayerBuffers(dc, WGL_SWAP_MAIN_PLANE); }

BOOL DrvSwapLayerBuffers(HDC dc, UINT planes) {
  if (planes & ~UINT{WGL_SWAP_MAIN_PLANE | WGL_SWAP_OVERLAY1 | WGL_SWAP_UNDERLAY1})
    return FailWith(platform::kErrorInvalidData);
  return WithIcd(
      [&](IcdGlobalRecord& icd) {
        const auto swap = [&](UINT bit, int layerPlane) {
          return !(planes & bit) || SwapLayerPlane(icd, dc, layerPlane);
        };
        return swap(WGL_SWAP_MAIN_PLANE, 0) && swap(WGL_SWAP_OVERLAY1, 1) && swap(WGL_SWAP_UNDERLAY1, -1);
      },
      IcdQueue::Keep);
}
