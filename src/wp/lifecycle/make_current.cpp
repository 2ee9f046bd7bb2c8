#include <optional>

#include "behaviour/app_hooks.h"
#include "context/context_root.h"
#include "context/names/object_lock.h"
#include "context/names/object_namespace.h"
#include "context/thread_binding.h"
#include "device/hw_context.h"
#include "gl/driver_context.h"
#include "gl/framebuffer/framebuffer_state.h"
#include "gl/state/attrib/attrib_stacks.h"
#include "gl/state/commands/draw_buffers.h"
#include "gl/state/draw_state_commit.h"
#include "gl/state/drawable.h"
#include "gl/state/query_state.h"
#include "gl/state/state_record.h"
#include "gl/surface_calls.h"
#include "gl/texture/texture_back_end.h"
#include "mt/activation.h"
#include "mt/running_queues.h"
#include "program/stage_selection.h"
#include "program/tracked/tracked_setters.h"
#include "wp/lifecycle/current_drawable.h"
#include "wp/lifecycle/lifecycle.h"
#include "wp/surface/surface_binding.h"

namespace vek::wp {

using context::ContextRoot;
using context::WindowRect;

namespace {

void ReleaseCurrentContext() {
  ContextRoot* root = context::CurrentContextRoot();
  if (!root) return;
  mt::DeactivateDriverContext(*root->driver);
  const SurfaceFrameSection section(root->drawSurface);
  LeaveDrawSurface(root->drawSurface);
  // The surfaces may be destroyed before the context is bound again.
  root->drawSurface = root->readSurface = nullptr;
}

/// What follows every change of the draw surface.
void AdoptDrawable(ContextRoot& root, const context::WindowRect& rect) {
  NotifyDrawableRect(root, rect, IsGdiSurface(*root.drawSurface), SurfaceScreenHeight(*root.drawSurface));
  gl::ReselectWindowDrawBuffers(*root.state);
  if (root.hooks->object) root.hooks->object->onDrawableBound();
}

bool BindWithSurface(ContextRoot& root) {
  const std::optional<context::WindowRect> rect = gl::Framebuffers(root).drawableRect();
  if (!rect) return false;
  mt::ActivateContext(*root.driver);
  if (!std::exchange(root.madeCurrent, true)) {
    gl::BindStateToDrawable(*root.state, *rect);
    gl::UpdateFrontBufferMode(root.drawSurface);
  }
  gl::Textures(root).noteAllChanged();
  gl::ApplyAllStateGroups(*root.state);
  program::RefreshSharedPrograms(*root.programs);
  AdoptDrawable(root, *rect);
  gl::RestoreAttribGroupsForCopy(*root.state);
  return true;
}

/// Under the surfaces' frame locks.
bool AttachAndBind(ContextRoot& root, wpSurface* draw, wpSurface* read) {
  const SurfaceFrameSection section(draw, draw ? read : nullptr);
  root.drawSurface = draw;
  root.readSurface = draw ? read : nullptr;
  if (!AttachSurfacesToContext(root, draw, read)) return false;
  if (draw) return BindWithSurface(root);
  mt::ActivateContextWithoutSurface(*root.driver);
  return true;
}

}  // namespace

bool MakeCurrentCore(ContextRoot* root, context::IcdContextHandle* handle, wpSurface* draw, wpSurface* read) {
  ReleaseCurrentContext();
  context::SetCurrentContextRoot(root);
  if (!root) return true;

  // Calls that other threads' contexts made before this one came here may still wait in their queues; the objects that
  // they share with this one must not change under them.
  if (root->names->isShared()) mt::AwaitOtherQueues(*root->driver->queue, *root->names);
  root->icdHandle = handle;
  // Before the surface's section: a second thread's first bind makes every section lock, and waits for those open.
  if (draw) context::NoteBindingThread();
  gl::BackEndFramebufferState& framebuffers = gl::Framebuffers(*root);
  if (!AttachAndBind(*root, draw, read)) {
    root->drawSurface = root->readSurface = nullptr;
    // Its surfaces may have been attached, which counted it in the window; it does not draw there.
    framebuffers.drawIntoWindow(nullptr);
    return false;
  }
  framebuffers.awaitWindowMappings();
  return true;
}

void UpdateContextDrawable(ContextRoot& root, wpSurface& draw) {
  root.drawSurface = &draw;
  if (const std::optional<context::WindowRect> rect = gl::Framebuffers(root).drawableRect()) AdoptDrawable(root, *rect);
}

void NotifyDrawableRect(ContextRoot& root, const context::WindowRect& rect, bool gdiSurface, int screenHeight) {
  root.state->auxTexture.markChanged();
  root.queries->drawableWidth = rect.width;
  root.queries->drawableHeight = rect.height;
  program::SetWindowOriginTrackedEntry(*root.programs, rect, gdiSurface, static_cast<uint32_t>(screenHeight));
}

}  // namespace vek::wp
