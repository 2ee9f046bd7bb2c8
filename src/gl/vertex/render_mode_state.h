#pragma once

#include "context/fwd.h"

namespace vek {

/// What selection and feedback keep in the context.
struct RenderModeState {
  // PENDING(gl/vertex): the whole record
  explicit RenderModeState(const ContextLinks&) {}
  void create() {}
  void destroy() {}
};

}  // namespace vek
