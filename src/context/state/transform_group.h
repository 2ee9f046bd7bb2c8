/*
 * Holds a context's transform state: matrices, clip planes, viewport and depth range.
 */
#pragma once

#include <array>

#include "base/vec4.h"
#include "context/state/limits.h"
#include "context/state/matrix_stack.h"
#include "context/state/window_rect.h"
#include "vek/gl.h"

namespace vek::context {

struct DepthRange {
  // The full depth range; nothing here requires zNear to be below zFar.
  float zNear = 0, zFar = 1;
};

struct TransformGroup {
  WindowRect viewport;
  WindowRect appliedViewport;
  DepthRange depthRange;
  /// In eye space.
  std::array<Vec4, kMaxClipPlanes> clipPlanes{};
  GLenum matrixMode = GL_MODELVIEW;
  MatrixState matrices;
};

}  // namespace vek::context
