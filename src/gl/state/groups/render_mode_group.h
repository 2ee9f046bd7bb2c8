/*
 * Keeps the render mode and the feedback buffer's address, size and type.
 */
#pragma once

#include "vek/gl.h"

namespace vek::gl {

struct RenderModeGroup {
  GLenum mode = GL_RENDER;
  GLfloat* feedbackBuffer = nullptr;
  GLsizei feedbackSize = 0;
  GLenum feedbackType = GL_2D;
};

}  // namespace vek::gl
