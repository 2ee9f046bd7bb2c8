#pragma once

#include "context/fwd.h"

namespace vek::gl {

/// Sets the GL state that depends on the pixel format.
void DeriveVisualState(GLStateRecord& state, const context::VisualRecord& visual);

}  // namespace vek::gl
