/*
 * Holds the process-wide table through which GL code reaches the window platform. It starts with a
 * table of harmless answers, so callers need no null check, and installing another table swaps a
 * single pointer.
 */
#include "gl/surface_calls.h"

#include <atomic>

namespace vek::gl {

using context::ContextLinks;
using wp::wpSurface;

namespace {

// All surfaces share this one mutex; it exists because the caller needs a reference to lock.
std::recursive_mutex& NoFrameLock(const wpSurface&) {
  static std::recursive_mutex unused;
  return unused;
}

/// What a context without a surface gets: there is no window, nothing to show, and no region can be made.
constexpr SurfaceCalls kNoSurfaces = {
    .window = [](const wpSurface&) -> HWND { return nullptr; },
    .refreshCurrentWindow = [] { return true; },
    .requery = [](wpSurface&, bool) { return true; },
    .updateFrontBuffer = [](wpSurface&) {},
    .selectBuffers = [](wpSurface&, const context::DrawBufferSelection&) {},
    .prepareRead = [](wpSurface&, context::ColorBuffer) {},
    .frameLock = NoFrameLock,
    .takeDepthOntoThisGpu = [](wpSurface&, const context::WindowRect*) {},
    .ensureAccumBuffer = [](wpSurface&) { return true; },
    .setCurrentDepthMode = [](int) {},
    .newBufferRegion = [](const ContextLinks&, wpSurface&, uint32_t) -> uint32_t { return 0; },
    .deleteBufferRegion = [](const ContextLinks&, uint32_t) {},
    .readBufferRegion = [](const ContextLinks&, wpSurface&, uint32_t, context::WindowRect) { return false; },
    .drawBufferRegion = [](const ContextLinks&, wpSurface&, uint32_t, context::WindowRect, int, int) { return false; },
    .addSwapHint = [](wpSurface&, const context::WindowRect&) {},
    .requestMultiGpu = [](wpSurface&, GLint*) { return false; },
    .boundByManyContexts = [](const wpSurface&) { return false; },
};

// Constant initialisation makes the pointer valid before any dynamic initialiser runs.
constinit std::atomic<const SurfaceCalls*> gInstalled{&kNoSurfaces};

}  // namespace

// Only the address is kept. The release pairs with the acquire below, so a thread that sees the
// new pointer also sees the filled table.
void InstallSurfaceCalls(const SurfaceCalls& calls) { gInstalled.store(&calls, std::memory_order_release); }

// Each call loads the pointer afresh, so a later installation takes effect at the next call.
const SurfaceCalls& InstalledSurfaceCalls() { return *gInstalled.load(std::memory_order_acquire); }

}  // namespace vek::gl
