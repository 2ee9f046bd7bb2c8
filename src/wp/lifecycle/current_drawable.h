#pragma once

#include "context/fwd.h"
#include "context/state/window_rect.h"

// What the surfaces tell a context while it stays current.

namespace vek::wp {

/// `draw` has become the context's draw surface. Viewport and scissor box stay.
void UpdateContextDrawable(context::ContextRoot& root, wpSurface& draw);

/// The draw surface was moved or resized. A GDI surface's rectangle is relative to a screen of `screenHeight` rows.
void NotifyDrawableRect(context::ContextRoot& root, const context::WindowRect& rect, bool gdiSurface, int screenHeight);

}  // namespace vek::wp
