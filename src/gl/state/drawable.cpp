#include "gl/state/drawable.h"

#include <algorithm>

#include "context/context_root.h"
#include "gl/state/commands/draw_buffers.h"
#include "gl/state/state_record.h"
#include "wp/surface/surface_calls.h"

namespace vek {

void BindStateToDrawable(GLStateRecord& state, const WindowRect& drawable) {
  RefreshImplementationLimits(state);
  state.transform.viewport = state.fragmentOps.scissor = {0, 0, drawable.width, drawable.height};
  state.raster.pointSizeMax = std::max(state.limits.aliasedPointSizeRange.max, state.limits.smoothPointSizeRange.max);

  const GLenum buffer = state.visual.doubleBuffered ? GL_BACK : GL_FRONT;
  DrawBufferCore(state, buffer);
  ReadBufferCore(state, buffer);
}

bool SyncDrawWindow(GLStateRecord& state) {
  wpSurface* surface = state.links.root->drawSurface;
  return !surface || !SurfaceWindow(*surface) || RequeryDrawable(*surface, true);
}

}  // namespace vek
