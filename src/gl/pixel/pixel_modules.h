#pragma once

#include "context/fwd.h"
#include "gl/pixel/pixel_path_state.h"

namespace vek {

/// The modules that convert, read and draw pixel rectangles.
struct PixelModules {
  // PENDING(gl/pixel): the read and draw engines; `path.indexMode` from the visual
  explicit PixelModules(const ContextLinks&) {}
  void create() {}
  void destroy() {}

  PixelPathState path;
};

}  // namespace vek
