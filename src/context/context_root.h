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
  /// Which hand-out of each surface's buffers the context's window framebuffer holds. Another thread's context that
  /// draws to the same surface may make them again or exchange them; this one takes them anew at its next check.
  uint32_t drawSurfaceBuffers = 0;
  uint32_t readSurfaceBuffers = 0;
  /// False until the first bind with a draw surface, which sets the viewport, the scissor box and the buffers.
  bool madeCurrent = false;
};

}  // namespace vek::context
