#pragma once

#include "context/fwd.h"

namespace vek {

/// Sets the GL state that depends on the pixel format.
void DeriveVisualState(GLStateRecord& state, const VisualRecord& visual);

}  // namespace vek
