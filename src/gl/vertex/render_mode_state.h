#pragma once

#include <vector>

#include "context/fwd.h"
#include "vek/gl.h"

namespace vek {

/// What selection and feedback keep in the context.
struct RenderModeState {
  // PENDING(gl/vertex): the selection methods and the hit record
  explicit RenderModeState(const ContextLinks&) {}
  void create() {}
  void destroy() {}

  GLuint* selectionBuffer = nullptr;
  GLsizei selectionBufferSize = 0;
  std::vector<GLuint> nameStack;
};

/// A valid raster position, at this window depth, is a hit of its own while selecting.
inline void AddRasterPosHit(DriverContext&, float /*depth*/) {}  // PENDING(gl/vertex): widen the hit record

}  // namespace vek
