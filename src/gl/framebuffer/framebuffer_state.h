#pragma once

#include "context/fwd.h"

namespace vek {

/// The framebuffers bound for drawing and reading.
class BackEndFramebufferState {
 public:
  // PENDING(gl/framebuffer): the whole record
  explicit BackEndFramebufferState(const ContextLinks&) {}
  void create() {}
  void destroy() {}
};

}  // namespace vek
