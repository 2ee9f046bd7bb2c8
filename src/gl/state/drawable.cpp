#include "gl/state/drawable.h"

#include <algorithm>

#include "context/context_root.h"
#include "device/hw_context.h"
#include "gl/driver_context.h"
#include "gl/flush.h"
#include "gl/framebuffer/framebuffer_state.h"
#include "gl/state/commands/draw_buffers.h"
#include "gl/state/state_record.h"
#include "gl/surface_calls.h"

namespace vek::gl {

void BindStateToDrawable(GLStateRecord& state, const context::WindowRect& drawable) {
  RefreshImplementationLimits(state);
  state.transform.viewport = state.fragmentOps.scissor = {0, 0, drawable.width, drawable.height};
  state.raster.pointSizeMax = std::max(state.limits.aliasedPointSizeRange.max, state.limits.smoothPointSizeRange.max);

  const GLenum buffer = state.visual.doubleBuffered ? GL_BACK : GL_FRONT;
  DrawBufferCore(state, buffer);
  ReadBufferCore(state, buffer);
}

bool SyncDrawWindow(GLStateRecord& state) {
  wp::wpSurface* surface = state.links.root->drawSurface;
  return !surface || !SurfaceWindow(*surface) || RequeryDrawable(*surface, true);
}

void TakeWindowDepth(const context::ContextLinks& context, const context::WindowRect* replaced) {
  Flags<Validation>& pending = context.driver->pendingValidation;
  if (!pending.any(Validation::WindowDepth)) [[likely]]
    return;
  // Cleared first: the copy between the GPUs reads the depth itself.
  pending.clear(Validation::WindowDepth);
  if (wp::wpSurface* surface = context.root->drawSurface)
    InstalledSurfaceCalls().takeDepthOntoThisGpu(*surface, replaced);
}

void TakeWindowDepth(const context::ContextLinks& context, const TargetSurfaces& depth) {
  // The driver's own copies between bare surfaces run with no GL context, and so with no window to bring over.
  if (!context.driver || !context.driver->pendingValidation.any(Validation::WindowDepth)) [[likely]]
    return;
  if (depth.surface && depth.surface == Framebuffers(context).windowDraw().depthStencil().surface)
    TakeWindowDepth(context);
}

void TakeWindowDepthForTests(const context::ContextLinks& context) {
  if (!context.driver->pendingValidation.any(Validation::WindowDepth)) [[likely]]
    return;
  const GLStateRecord& state = *context.state;
  const bool tested = (state.enabled(Enable::DepthTest) && state.visual.depthBits != 0) ||
                      (state.enabled(Enable::StencilTest) && state.visual.stencilBits != 0);
  if (tested) TakeWindowDepthForWrites(context);
}

void TakeWindowDepthForWrites(const context::ContextLinks& context) {
  if (!context.driver->pendingValidation.any(Validation::WindowDepth)) [[likely]]
    return;
  const BackEndFramebufferState& framebuffers = Framebuffers(context);
  if (!framebuffers.isWindow(framebuffers.draw())) return;
  // The copy between the GPUs comes after the draws that went before, which use neither.
  FlushPendingWork(*context.driver);
  TakeWindowDepth(context);
}

ReadFromReadDrawable::ReadFromReadDrawable(const context::ContextLinks& context) : root_(*context.root) {
  if (!root_.drawSurface || !root_.readSurface || root_.state->readSurfaceBound) return;
  const HWND window = SurfaceWindow(*root_.readSurface);
  switched_ = window != SurfaceWindow(*root_.drawSurface) && root_.hw->attachDrawable(window);
  root_.state->readSurfaceBound = switched_;
}

ReadFromReadDrawable::~ReadFromReadDrawable() {
  if (!switched_) return;
  root_.state->readSurfaceBound = false;
  // The kernel reports the switch as a change of the drawable, which the draw surface must not act on.
  if (root_.hw->attachDrawable(SurfaceWindow(*root_.drawSurface))) {
    root_.hw->flushStatus.clear(device::FlushStatus::DrawableChanged | device::FlushStatus::DrawableMoved);
  }
}

}  // namespace vek::gl
