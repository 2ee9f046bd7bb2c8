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

}  // namespace vek
