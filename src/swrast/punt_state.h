#pragma once

#include "context/fwd.h"

namespace vek {

/// Which state the hardware cannot draw, and the rendering mode chosen for it.
struct PuntState {
  // PENDING(swrast): the whole record
  explicit PuntState(const ContextLinks&) {}
  void create() {}
  void destroy() {}
};

}  // namespace vek
