#pragma once

#include "context/state/punt_state.h"
#include "vek/gl.h"

namespace vek::gl {

/// Follows a change of the window's size. False, with GL_OUT_OF_MEMORY, while the window has no buffers; the next
/// draw tries again to make them.
bool FollowDrawSurface(context::PuntState& punt);

/// Serves the pending updates and chooses the rendering mode for a draw of this primitive mode. False, with the GL
/// error recorded, when the draw has nothing to draw to.
bool EvaluatePuntMode(context::PuntState& punt, GLenum primitive);

/// Serves the pending updates, and tells whether pixel rectangles and bitmaps must be drawn in software.
bool EvaluatePuntModeForPixels(context::PuntState& punt);

}  // namespace vek::gl
