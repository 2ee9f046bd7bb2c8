#pragma once

#include "vek/gl.h"

namespace vek::gl {

/// The bound names; framebuffer 0 is the window's.
struct FramebufferObjectGroup {
  GLuint drawFramebuffer = 0;
  GLuint readFramebuffer = 0;
  GLuint renderbuffer = 0;
};

}  // namespace vek::gl
