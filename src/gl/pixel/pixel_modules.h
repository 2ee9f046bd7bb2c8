#pragma once

#include "context/fwd.h"
#include "gl/meta/meta_modules.h"
#include "gl/pixel/pixel_path_state.h"

namespace vek::gl {

/// What a context keeps for converting, reading and drawing pixel rectangles.
struct PixelModules {
  explicit PixelModules(const context::ContextLinks&) {}
  void create() {}
  void destroy() { readStaging.reset(); }

  PixelPathState path;
  CachedSurface readStaging;
};

}  // namespace vek::gl
