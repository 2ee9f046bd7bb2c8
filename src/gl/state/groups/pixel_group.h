#pragma once

#include "vek/gl.h"

namespace vek::gl {

/// The store and transfer values, the maps and the fragment and read clamps
/// are in the `PixelPathState`, where the pixel paths read them.
struct PixelGroup {
  float zoomX = 1;
  float zoomY = 1;
  /// That of the window; a framebuffer object keeps its own.
  GLenum readBuffer = GL_NONE;
};

}  // namespace vek::gl
