/*
 * Binds surfaces to contexts and lets the GL code reach a surface through a table of calls.
 * Creating a window or a pbuffer installs that table. Binding prepares the read surface and then
 * the draw surface: each is set on the hardware context, gets its buffers and hands them to the
 * framebuffer state. Leaving runs the other way: pending work is flushed, the front buffer is
 * shown, and the framebuffer state drops the buffers. The table's entries that change or copy a
 * surface's contents run inside a SurfaceFrameSection, which enters the current context's objects
 * before it takes the frame locks.
 */
#include "gl/surface_calls.h"

#include <cstring>

#include "config/settings.h"
#include "context/state/punt_state.h"
#include "gl/driver_context.h"
#include "gl/flush.h"
#include "wp/lifecycle/current_drawable.h"
#include "wp/surface/buffer_region.h"
#include "wp/surface/pbuffer_surface.h"
#include "wp/surface/surface_binding.h"
#include "wp/surface/window_surface.h"

namespace vek::wp {

using context::ContextRoot;
using context::VisualRecord;

namespace {

// A non-null window() is what marks a surface as a wpWindowSurface, so the cast depends on it.
// Null and a pbuffer both give null, which lets callers make one test for both.
wpWindowSurface* AsWindow(wpSurface* surface) {
  return surface && surface->window() ? static_cast<wpWindowSurface*>(surface) : nullptr;
}

const wpWindowSurface* AsWindow(const wpSurface& surface) { return AsWindow(const_cast<wpSurface*>(&surface)); }

// Null in three cases: no context is current, the context has no draw surface, or that surface is
// a pbuffer.
wpWindowSurface* CurrentWindow() {
  return context::CurrentContextRoot() ? AsWindow(context::CurrentContextRoot()->drawSurface) : nullptr;
}

// The visual can rule GDI out before the settings are asked. A double-buffered Bgra8 visual at
// level 0 with one sample and no stereo follows GdiDoubleBuffered; with four samples it gets false
// whatever the settings say.
bool UseGdiCompatibleWindow(const VisualRecord& visual) {
  if (visual.colorFormat != SurfaceFormat::Bgra8 && visual.colorFormat != SurfaceFormat::Intensity8) return false;
  if (visual.level != 0 || visual.samples > 1 || visual.forcedSamples > 1) return false;
  if (visual.stereo && config::CurrentSettings.InterleavedStereo) return false;
  return visual.doubleBuffered ? config::CurrentSettings.GdiDoubleBuffered : config::CurrentSettings.GdiSingleBuffered;
}

/// A window's buffers take their size from the hardware context, so each surface is prepared with its own window bound.
bool PrepareSurface(ContextRoot& root, wpSurface& surface) {
  if (!root.hw->setDrawable(root.icdHandle, surface.window())) return false;
  const bool created = surface.ensureBuffers();
  // Only the draw surface decides this condition, so root.drawSurface must already be set when a
  // bind begins. It is written on success too, which lifts the condition that an earlier failure
  // set.
  if (root.drawSurface == &surface) root.punt->setCondition(context::PuntBit::DrawBufferNotWritable, !created);
  if (!created) return false;
  // The forced look comes before the hand-out, so that bindBuffers passes on the buffers that the
  // window has after it.
  if (wpWindowSurface* window = AsWindow(&surface)) window->requery(true);
  surface.bindBuffers();
  return true;
}

// Clears all four colour slots and the depth on the draw and read sides, whichever of them the
// surface used, so only the context is needed and not the surface.
void DetachFramebuffers(ContextRoot& root) {
  gl::BackEndFramebufferState& framebuffers = gl::Framebuffers(root);
  for (const BufferSlot slot : kBufferSlots)
    framebuffers.attachDrawableColor(gl::FramebufferTarget::Both, context::AttachmentBuffer(slot), {});
  framebuffers.attachDrawableDepth(gl::FramebufferTarget::Both, {});
  framebuffers.windowSurfaces = {};
  framebuffers.accumSurface = nullptr;
  framebuffers.drawIntoWindow(nullptr);
}

/// The window is looked at again, if asked for or forced, and the context takes the buffers that a context of another
/// thread made or exchanged since it last took them.
bool RequeryWindow(wpSurface& surface, bool force) {
  const SurfaceFrameSection section(&surface);
  if (wpWindowSurface* window = AsWindow(&surface)) window->requery(force);
  // Follows after the requery, so that buffers changed by it are taken as well. The result is true
  // for a surface whose buffers were never asked for, since lacksBuffers() needs a failed attempt.
  surface.followBuffers();
  return !surface.lacksBuffers();
}

// The block is both input and answer, and must hold at least sizeof(MultiGpuRequest) bytes. A
// pbuffer gives false and leaves the block untouched. Copying through a local avoids treating the
// GLint array as another type, and keeps the lock to the request itself.
bool RequestMultiGpu(wpSurface& surface, GLint* block) {
  wpWindowSurface* window = AsWindow(&surface);
  if (!window) return false;
  wpWindowSurface::MultiGpuRequest request;
  std::memcpy(&request, block, sizeof request);
  {
    const SurfaceFrameSection section(&surface);
    window->requestMultiGpu(request);
  }
  std::memcpy(block, &request, sizeof request);
  return true;
}

// Each call that works on a surface holds its frame lock: another thread may have the surface current with a
// context of its own. None of them waits for a worker.
constexpr gl::SurfaceCalls kWindowPlatformSurfaces = {
    .window = [](const wpSurface& surface) { return surface.window(); },
    .refreshCurrentWindow =
        [] {
          wpWindowSurface* window = CurrentWindow();
          // Without a current window there is nothing that could lack buffers, so the answer is
          // true, as for a window that has them.
          if (!window) return true;
          const SurfaceFrameSection section(window);
          window->requery(false);
          window->followBuffers();
          return !window->lacksBuffers();
        },
    .requery = RequeryWindow,
    .updateFrontBuffer =
        [](wpSurface& surface) {
          const SurfaceFrameSection section(&surface);
          surface.updateFrontBuffer();
        },
    .selectBuffers =
        [](wpSurface& surface, const context::DrawBufferSelection& selection) {
          const SurfaceFrameSection section(&surface);
          surface.select(selection);
        },
    .prepareRead =
        [](wpSurface& surface, context::ColorBuffer buffer) {
          wpWindowSurface* window = AsWindow(&surface);
          // A pbuffer is left alone, and the return comes before any lock is taken.
          if (!window) return;
          const SurfaceFrameSection section(window);
          window->prepareRead(buffer);
        },
    .frameLock = [](const wpSurface& surface) -> std::recursive_mutex& { return surface.frameLock(); },
    .takeDepthOntoThisGpu =
        [](wpSurface& surface, const context::WindowRect* replaced) {
          wpWindowSurface* window = AsWindow(&surface);
          if (!window) return;
          const SurfaceFrameSection section(window);
          window->takeDepthOntoThisGpu(replaced);
        },
    .ensureAccumBuffer =
        [](wpSurface& surface) {
          const SurfaceFrameSection section(&surface);
          return surface.ensureAccumBuffer();
        },
    .setCurrentDepthMode =
        [](int depthMode) {
          wpWindowSurface* window = CurrentWindow();
          if (!window) return;
          const SurfaceFrameSection section(window);
          window->setDepthMode(depthMode);
        },
    .newBufferRegion =
        [](const context::ContextLinks& context, wpSurface& surface, uint32_t buffers) {
          const SurfaceFrameSection section(&surface);
          return NewBufferRegion(context, surface, buffers);
        },
    .deleteBufferRegion = DeleteBufferRegion,
    .readBufferRegion =
        [](const context::ContextLinks& context, wpSurface& surface, uint32_t name, context::WindowRect rect) {
          const SurfaceFrameSection section(&surface);
          return ReadBufferRegion(context, surface, name, rect);
        },
    .drawBufferRegion =
        [](const context::ContextLinks& context, wpSurface& surface, uint32_t name, context::WindowRect rect, int x,
           int y) {
          const SurfaceFrameSection section(&surface);
          return DrawBufferRegion(context, surface, name, rect, x, y);
        },
    .addSwapHint =
        [](wpSurface& surface, const context::WindowRect& rect) {
          wpWindowSurface* window = AsWindow(&surface);
          if (!window) return;
          const SurfaceFrameSection section(window);
          window->addSwapHint(rect);
        },
    .requestMultiGpu = RequestMultiGpu,
    .boundByManyContexts = [](const wpSurface& surface) { return surface.boundByManyContexts(); },
};

}  // namespace

std::unique_ptr<wpSurface> CreateWindowSurface(const VisualRecord& visual, context::DeviceHandle& device, HWND window,
                                               bool forbidsGdi) {
  // Installed before the surface exists, so the GL code has the table by the time that it can be
  // given a surface.
  gl::InstallSurfaceCalls(kWindowPlatformSurfaces);
  // Must come before UseGdiCompatibleWindow reads the two settings. The change is made in the
  // shared settings, not for this window alone, so windows created later see them off too unless
  // something sets them again.
  if (forbidsGdi) config::CurrentSettings.GdiSingleBuffered = config::CurrentSettings.GdiDoubleBuffered = false;
  return std::make_unique<wpWindowSurface>(visual, device, window, UseGdiCompatibleWindow(visual));
}

std::unique_ptr<wpSurface> CreatePbufferSurface(const VisualRecord& visual, context::DeviceHandle& device,
                                                const PbufferTexture& texture) {
  gl::InstallSurfaceCalls(kWindowPlatformSurfaces);
  return std::make_unique<wpPbufferSurface>(visual, device, texture);
}

void DetachSurfaceBuffers(wpSurface& surface) { surface.detach(); }

// The locks are created deferred, so mutex() tells below which of them are wanted; one surface
// passed twice leaves read_ empty. Without a current context only the frame locks are taken.
// Members are destroyed in reverse order, which releases the frame locks before the objects.
SurfaceFrameSection::SurfaceFrameSection(wpSurface* draw, wpSurface* read) {
  ContextRoot* root = context::CurrentContextRoot();
  if ((draw || read) && root) objects_.emplace(*root->names);
  if (draw) draw_ = std::unique_lock(draw->frameLock(), std::defer_lock);
  if (read && read != draw) read_ = std::unique_lock(read->frameLock(), std::defer_lock);
  if (draw_.mutex() && read_.mutex()) {
    // One thread may draw to A and read from B while another does the reverse. Locking one after
    // the other could leave each holding what the other needs; std::lock takes both without that
    // deadlock.
    std::lock(draw_, read_);
  } else if (draw_.mutex()) {
    draw_.lock();
  } else if (read_.mutex()) {
    read_.lock();
  }
}

bool AttachSurfacesToContext(ContextRoot& root, wpSurface* draw, wpSurface* read) {
  gl::BackEndFramebufferState& framebuffers = gl::Framebuffers(root);
  // Without a draw surface the read surface is ignored, and unbinding counts as success.
  if (!draw) {
    root.hw->setDrawable(root.icdHandle, nullptr);
    framebuffers.drawIntoWindow(nullptr);
    return true;
  }
  // The read surface goes first because each preparation sets the hardware context's drawable: the
  // last one stays, and that has to be the draw surface's window.
  if (read && read != draw && !PrepareSurface(root, *read)) return false;
  if (!PrepareSurface(root, *draw)) return false;
  // Reached only when the buffers exist and were handed out, so a failed bind is not counted among
  // the surface's contexts.
  draw->noteBoundContext(root);
  wpWindowSurface* window = AsWindow(draw);
  framebuffers.drawIntoWindow(window ? window->drawing() : nullptr);
  if (window) {
    window->markRevalidate();
    window->tryEnterFlip();
  }
  return true;
}

void LeaveDrawSurface(wpSurface* surface) {
  if (!surface) return;
  // A surface that is not null needs its context still current here, as the flush and the
  // detaching both work on that context.
  ContextRoot& root = *context::CurrentContextRoot();
  // Pending GL work goes out first, so that the front buffer update includes it. The framebuffers
  // are detached last, since both steps may still use the buffers.
  gl::FlushPendingWork(*root.driver);
  surface->updateFrontBuffer();
  if (wpWindowSurface* window = AsWindow(surface)) {
    window->leave();
  } else {
    static_cast<wpPbufferSurface*>(surface)->leave();
  }
  // A context that is not current must not keep the buffers of a surface alive.
  DetachFramebuffers(root);
}

bool MakePbufferCurrent(wpSurface& draw, wpSurface& read) {
  if (draw.window()) return false;
  ContextRoot& root = *context::CurrentContextRoot();
  {
    // The old surface's section ends before the new pair is locked. Holding its frame lock across
    // that would add a third lock outside the order that std::lock settles. A null drawSurface
    // locks nothing, and leaving it does nothing.
    const SurfaceFrameSection left(root.drawSurface);
    LeaveDrawSurface(root.drawSurface);
  }
  const SurfaceFrameSection section(&draw, &read);
  // Set before attaching, because PrepareSurface compares against root.drawSurface to decide whose
  // missing buffers make the context punt.
  root.drawSurface = &draw;
  root.readSurface = &read;
  if (!AttachSurfacesToContext(root, &draw, &read)) return false;
  UpdateContextDrawable(root, draw);
  return true;
}

// lacksBuffers() takes no lock itself and reads two flags, of which initialised_ is not atomic;
// under the frame lock they are read as one consistent state.
bool SurfaceLacksBuffers(const wpSurface& surface) {
  // Binds, resizes and presents on other threads make the buffers again under the frame lock.
  const std::lock_guard frame(surface.frameLock());
  return surface.lacksBuffers();
}

// The window() test has to come first: AsWindow gives null for a pbuffer, and its result is
// dereferenced at once. IsGdiSurface relies on the same order.
int SurfaceScreenHeight(const wpSurface& surface) { return surface.window() ? AsWindow(surface)->screenHeight() : 0; }

bool IsGdiSurface(const wpSurface& surface) { return surface.window() && AsWindow(surface)->isGdi(); }

}  // namespace vek::wp
