#pragma once

#include "vek/gl.h"

namespace vek {

struct RenderModeGroup {
  GLenum mode = GL_RENDER;
  GLfloat* feedbackBuffer = nullptr;
  GLsizei feedbackSize = 0;
  GLenum feedbackType = GL_2D;
};

}  // namespace vek
