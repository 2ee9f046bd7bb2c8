/*
 * Keeps the state that takes vertices to the window: matrices, clip planes, viewport and depth
 * range.
 */
#pragma once

#include <array>

#include "base/vec4.h"
#include "gl/state/groups/window_rect.h"
#include "gl/state/limits.h"
#include "gl/state/matrix_stack.h"
#include "vek/gl.h"

namespace vek {

// By default, depth covers the full range from 0 to 1.
struct DepthRange {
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

}  // namespace vek
