#pragma once

#include "context/fwd.h"
#include "context/state/window_rect.h"

// What the surfaces tell a context while it stays current.

namespace vek {

/// `draw` has become the context's draw surface. Viewport and scissor box stay.
void UpdateContextDrawable(ContextRoot& root, wpSurface& draw);

/// The draw surface was moved or resized. A GDI surface's rectangle is relative to a screen of `screenHeight` rows.
void NotifyDrawableRect(ContextRoot& root, const WindowRect& rect, bool gdiSurface, int screenHeight);

}  // namespace vek
