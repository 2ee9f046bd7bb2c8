#pragma once

#include "context/fwd.h"

namespace vek {

/// The modules that convert, read and draw pixel rectangles.
struct PixelModules {
  // PENDING(gl/pixel): the whole record
  explicit PixelModules(const ContextLinks&) {}
  void create() {}
  void destroy() {}
};

}  // namespace vek
