#pragma once

#include "context/fwd.h"

namespace vek::gl {

// Keeps the bits of the punt key that follow from GL state. They go by the applied values: a draw that is still
// pending must be judged by the state that it was issued with.

void UpdateRasterPuntBits(GLStateRecord& state);
void UpdateStencilPuntBits(GLStateRecord& state);
void UpdateFragmentOpsPuntBits(GLStateRecord& state);

/// Whether the lines are anti-aliased and wider than the setting allows the hardware to draw alone.
bool DrawsWideAntialiasedLines(const GLStateRecord& state);

/// Whether primitives are rasterised with several samples to a pixel.
bool IsMultisampling(const GLStateRecord& state);

}  // namespace vek::gl
