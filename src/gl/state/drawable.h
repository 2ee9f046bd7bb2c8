#pragma once

#include "context/fwd.h"
#include "context/state/window_rect.h"

namespace vek::gl {

/// What a context's first bind to a drawable does to its state: the viewport and the scissor box cover the drawable,
/// the limits are the device's and the default buffers are selected.
void BindStateToDrawable(GLStateRecord& state, const context::WindowRect& drawable);

/// Fills the limits group from the device.
void RefreshImplementationLimits(GLStateRecord& state);

/// Catches up with the size and position of the window that is drawn to. False while it has no buffers.
bool SyncDrawWindow(GLStateRecord& state);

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
