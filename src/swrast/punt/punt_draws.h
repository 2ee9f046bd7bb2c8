#pragma once

#include "device/state/draw.h"
#include "swrast/punt_state.h"
#include "vek/gl.h"

namespace vek {

/// Serves the pending updates and chooses the rendering mode for a draw of this primitive mode.
void EvaluatePuntMode(PuntState& punt, GLenum primitive);

/// These draw from the render state's streams and index buffer, in the mode last chosen.
void DrawArraysInPuntMode(PuntState& punt, HwPrimitive primitive, uint32_t count);
void DrawElementsInPuntMode(PuntState& punt, HwPrimitive primitive, const IndexRanges& ranges);

}  // namespace vek
