/*
 * Declares two setters of positions on the state record, one taking object coordinates.
 */
#pragma once

#include "base/vec4.h"
#include "context/fwd.h"

namespace vek::gl {

void RasterPosCore(GLStateRecord& state, const Vec4& objectPosition);
/// Ignores w.
void WindowPosCore(GLStateRecord& state, const Vec4& position);

}  // namespace vek::gl
