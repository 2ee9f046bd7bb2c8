#include "base/scope.h"
#include "platform/desktop.h"
#include "platform/lasting.h"
#include "platform/process.h"
#include "runtime/context_table.h"
#include "runtime/thread_state.h"
#include "vek/gl.h"

using namespace vek;
using namespace vek::runtime;

namespace {

ContextTable& Contexts() { return platform::Lasting<ContextTable>(); }

/// Keeps creations and deletions in the order in which the driver saw them, so that its predicted handles hold.
constinit std::mutex gLifetimeMutex;

/// Whether the DC has one of the driver's formats.
bool HasDriverFormat(const DriverLibrary& driver, HDC dc) {
  const int format = platform::GetDcPixelFormat(dc);
  if (format > 0 && format <= driver.DrvDescribePixelFormat(dc, 0, 0, nullptr)) return true;
  return Fail(platform::kErrorInvalidPixelFormat);
}

void SetCurrent(HGLRC context, context::DriverContextId id, HDC dc, const context::ProcTable* table) {
  ThreadState& thread = ThisThread();
  if (thread.context != context) Contexts().unclaim(thread.context);
  thread.context = context;
  thread.contextId = id;
  thread.dc = dc;
  SetProcTable(table);
}

BOOL ReleaseCurrent() {
  const ThreadState& thread = ThisThread();
  const BOOL released = !thread.context || Driver()->DrvReleaseContext(thread.contextId);
  SetCurrent(nullptr, 0, nullptr, nullptr);
  return released;
}

void CallFor(context::RuntimeCaller caller, void (*command)()) {
  const ScopedValue mark(ThisThread().caller, caller);
  command();
}

}  // namespace

HGLRC wglCreateContext(HDC dc) { return wglCreateLayerContext(dc, 0); }

HGLRC wglCreateLayerContext(HDC dc, int layerPlane) {
  const DriverLibrary* driver = DriverFor(dc);
  if (!driver || !HasDriverFormat(*driver, dc)) return nullptr;
  const std::lock_guard lock(gLifetimeMutex);
  const context::DriverContextId id = driver->DrvCreateLayerContext(dc, layerPlane);
  return id ? Contexts().add(id) : nullptr;
}

BOOL wglDeleteContext(HGLRC context) {
  if (context && context == ThisThread().context) wglMakeCurrent(nullptr, nullptr);
  const context::DriverContextId id = Contexts().claim(context);
  if (!id) return FALSE;
  const std::lock_guard lock(gLifetimeMutex);
  Contexts().remove(context);
  return Driver()->DrvDeleteContext(id);
}

BOOL wglMakeCurrent(HDC dc, HGLRC context) {
  const ThreadState& thread = ThisThread();
  // What was drawn so far must reach its own surface, and be there for the contexts that share with this one.
  glFlush();
  if (!context) return ReleaseCurrent();

  const DriverLibrary* driver = DriverFor(dc);
  if (!driver || !HasDriverFormat(*driver, dc)) return FALSE;
  const context::DriverContextId id = context == thread.context ? thread.contextId : Contexts().claim(context);
  if (!id) return FALSE;

  if (const context::ProcTable* table = driver->DrvSetContext(dc, id, SetProcTable)) {
    SetCurrent(context, id, dc, table);
    return TRUE;
  }
  if (context != thread.context) Contexts().unclaim(context);
  ReleaseCurrent();
  return FALSE;
}

HGLRC wglGetCurrentContext() { return ThisThread().context; }

HDC wglGetCurrentDC() { return ThisThread().dc; }

BOOL wglShareLists(HGLRC source, HGLRC joining) {
  const context::DriverContextId sourceId = Contexts().find(source);
  const context::DriverContextId joiningId = Contexts().find(joining);
  return sourceId && joiningId && Driver()->DrvShareLists(sourceId, joiningId);
}

BOOL wglCopyContext(HGLRC source, HGLRC destination, UINT attributeMask) {
  const context::DriverContextId sourceId = Contexts().find(source);
  if (!sourceId) return FALSE;
  // The copy reads the source's state and settles what it has pending, so a source that another thread has current
  // is busy, and one that no thread has is held until the copy is done.
  const bool holdsSource = source != ThisThread().context && source != destination;
  if (holdsSource && !Contexts().claim(source)) return FALSE;
  const ScopeExit releaseSource([&] {
    if (holdsSource) Contexts().unclaim(source);
  });
  // The destination must not be current anywhere.
  const context::DriverContextId destinationId = Contexts().claim(destination);
  if (!destinationId) return FALSE;
  const ScopeExit unclaim([destination] { Contexts().unclaim(destination); });
  return Driver()->DrvCopyContext(sourceId, destinationId, attributeMask);
}

PROC wglGetProcAddress(const char* name) {
  if (!name || !ThisThread().context) {
    Fail(platform::kErrorInvalidHandle);
    return nullptr;
  }
  CallFor(context::RuntimeCaller::ProcLookup, glFlush);
  return Driver()->DrvGetProcAddress(name);
}

BOOL SwapBuffers(HDC dc) { return wglSwapBuffers(dc); }

BOOL wglSwapBuffers(HDC dc) {
  const DriverLibrary* driver = DriverFor(dc);
  if (!driver) return FALSE;
  CallFor(context::RuntimeCaller::Swap, glFinish);
  return driver->DrvSwapBuffers(dc);
}

BOOL wglSwapLayerBuffers(HDC dc, UINT planes) {
  const DriverLibrary* driver = DriverFor(dc);
  if (!driver) return FALSE;
  CallFor(context::RuntimeCaller::Swap, glFinish);
  return driver->DrvSwapLayerBuffers(dc, planes);
}
