#pragma once

#include "context/context_links.h"

namespace vek::context {

/// A GL context as the window platform and the thread binding know it: its records and what it is bound to.
/// Made by `InitContextCore`.
struct ContextRoot : ContextLinks {
  /// Null for the driver's own contexts, which the runtime never sees.
  IcdContextHandle* icdHandle = nullptr;
  wp::wpSurface* drawSurface = nullptr;
  wp::wpSurface* readSurface = nullptr;
  /// False until the first bind with a draw surface, which sets the viewport, the scissor box and the buffers.
  bool madeCurrent = false;
};

}  // namespace vek::context
