// A swap, from the window platform down. Each step is one call into the folder that owns it: the frame's commands
// are flushed (gl), the capture cache takes its frame step (capture), and the surface shows the frame (here, which
// copies or draws through gl/meta and flips through device). With the command queue, the worker runs those three
// steps after the frame's other commands, and the swap waits for it, unless nothing is pending (mt).

#include "capture/frame/frame_decision.h"
#include "config/application.h"
#include "config/settings.h"
#include "context/context_root.h"
#include "context/names/object_namespace.h"
#include "device/hw_context.h"
#include "gl/driver_context.h"
#include "gl/flush.h"
#include "gl/state/commands/context_control.h"
#include "mt/present.h"
#include "mt/worker.h"
#include "trace/call_trace_state.h"
#include "trace/perf/counter_table.h"
#include "wp/surface/surface_binding.h"
#include "wp/surface/window_surface.h"

namespace vek::wp {
namespace {

/// A double-buffered surface swaps or copies its back buffer to what is shown; a single-buffered one shows what was
/// drawn to its front.
void ShowFrame(wpSurface& surface) {
  if (config::ApplicationId == config::Application::NoDrawCalls) return;
  if (!surface.visual().doubleBuffered) return surface.updateFrontBuffer();
  // A window that could not have its buffers tries again at the size that it has now.
  if (surface.lacksBuffers() && surface.window()) static_cast<wpWindowSurface&>(surface).requery(true);
  surface.endFrame();
  if (config::CurrentSettings.PerfCounterState && context::CurrentContextRoot())
    trace::CounterTableFrame(config::CurrentSettings, *context::CurrentContextRoot()->hw);
}

/// With the surface's frame lock held.
void WaitForSwapInterval(wpSurface& surface) {
  if (config::ApplicationId == config::Application::NoDrawCalls || !surface.visual().doubleBuffered) return;
  surface.waitForSwapInterval();
}

/// The GPU runs a stream while the thread that sends it waits, so a frame that went out under the share group's lock
/// would keep the group's other threads from their objects for as long as the frame takes to draw. Where other
/// contexts share the objects, the frame's draws go out first, with no lock held, as a flush or a finish sends them.
void SendFrameOfSharedObjects(gl::DriverContext& context) {
  const context::ContextRoot& root = *context::CurrentContextRoot();
  if (!context::IsMultiContextMode() || !root.names->isShared()) return;
  gl::FlushPendingWork(context);
  root.hw->flush();
}

/// Runs on the thread that runs the context's commands, after every command of the frame. The surface's lock is
/// taken here, not by the thread that asked for the swap, which waits while a worker runs it.
///
/// A swap interval's wait holds the window alone, so that the share group's other threads go on with its objects
/// meanwhile, and the window stays held from the wait to the present, so that no bind comes between them. The objects
/// are entered inside the window's lock only where that needs no wait; otherwise the window is let go, and the two are
/// taken in their usual order.
void EndFrame(gl::DriverContext& context, wpSurface& surface) {
  SendFrameOfSharedObjects(context);
  std::unique_lock frame(surface.frameLock());
  WaitForSwapInterval(surface);
  const context::NamespaceSection objects(*context::CurrentContextRoot()->names, std::try_to_lock);
  if (!objects.entered()) frame.unlock();
  const SurfaceFrameSection section(&surface);
  gl::FlushPendingWork(context);
  gl::NoteContentsSent(*context.state);
  capture::CaptureFrameStep(context);
  ShowFrame(surface);
}

}  // namespace

bool SwapCurrentSurface(wpSurface& surface) {
  gl::DriverContext& context = *context::CurrentContextRoot()->driver;
  if (mt::QueueRuns(context)) {
    mt::QueuePresent(context, surface, &EndFrame);
  } else {
    EndFrame(context, surface);
  }
  context.trace->endFrame();
  return !SurfaceLacksBuffers(surface);
}

}  // namespace vek::wp
