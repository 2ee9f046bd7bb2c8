#pragma once

#include "base/rect.h"

namespace vek::context {

/// A rectangle in window coordinates, with its origin at the lower left.
using WindowRect = IntRect;

}  // namespace vek::context
