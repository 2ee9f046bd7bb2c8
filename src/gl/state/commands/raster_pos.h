#pragma once

#include "base/vec4.h"
#include "context/fwd.h"

namespace vek {

void RasterPosCore(GLStateRecord& state, const Vec4& objectPosition);
/// Ignores w.
void WindowPosCore(GLStateRecord& state, const Vec4& position);

}  // namespace vek
