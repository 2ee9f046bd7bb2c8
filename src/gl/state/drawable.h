#pragma once

#include "context/fwd.h"
#include "context/state/window_rect.h"

namespace vek::gl {

struct TargetSurfaces;

/// What a context's first bind to a drawable does to its state: the viewport and the scissor box cover the drawable,
/// the limits are the device's and the default buffers are selected.
void BindStateToDrawable(GLStateRecord& state, const context::WindowRect& drawable);

/// Fills the limits group from the device.
void RefreshImplementationLimits(GLStateRecord& state);

/// Catches up with the size and position of the window that is drawn to. False while it has no buffers.
bool SyncDrawWindow(GLStateRecord& state);

/// Before a command that reads the window's depth or stencil, or writes only part of them: on linked GPUs that take
/// turns at the frames, brings them over from the GPU that drew them last. `replaced` is what the command writes whole
/// of both, null for nothing. Costs one test of a flag while nothing is to be brought.
void TakeWindowDepth(const context::ContextLinks& context, const context::WindowRect* replaced = nullptr);
/// The same before `depth` is read or written by itself, where it is the window's.
void TakeWindowDepth(const context::ContextLinks& context, const TargetSurfaces& depth);
/// The same before fragments are drawn, where the window's depth or stencil tests them.
void TakeWindowDepthForTests(const context::ContextLinks& context);
/// The same before fragments write the window's stencil whatever the tests, as stencil indices drawn as pixels do.
void TakeWindowDepthForWrites(const context::ContextLinks& context);

/// Points the hardware context at the read surface, where that lies in another window than the draw surface.
class [[nodiscard]] ReadFromReadDrawable {
 public:
  explicit ReadFromReadDrawable(const context::ContextLinks& context);
  ReadFromReadDrawable(const ReadFromReadDrawable&) = delete;
  ReadFromReadDrawable& operator=(const ReadFromReadDrawable&) = delete;
  ~ReadFromReadDrawable();

 private:
  context::ContextRoot& root_;
  bool switched_ = false;
};

}  // namespace vek::gl
