#pragma once

#include "gl/state/punt/punt_state.h"
#include "vek/gl.h"

namespace vek {

/// Serves the pending updates and chooses the rendering mode for a draw of this primitive mode. False, with the GL
/// error recorded, when the draw has nothing to draw to.
bool EvaluatePuntMode(PuntState& punt, GLenum primitive);

/// Serves the pending updates, and tells whether pixel rectangles and bitmaps must be drawn in software.
bool EvaluatePuntModeForPixels(PuntState& punt);

}  // namespace vek
