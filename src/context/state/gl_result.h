#pragma once

#include "vek/gl.h"

namespace vek::context {

/// The outcome of a back-end operation. Each failure has the value of the GL error that it becomes.
enum class GlResult : GLenum {
  Ok = GL_NO_ERROR,
  InvalidEnum = GL_INVALID_ENUM,
  InvalidValue = GL_INVALID_VALUE,
  OutOfMemory = GL_OUT_OF_MEMORY,
  InvalidOperation = GL_INVALID_OPERATION,
  StackUnderflow = GL_STACK_UNDERFLOW,
  StackOverflow = GL_STACK_OVERFLOW,
  InvalidFramebufferOperation = GL_INVALID_FRAMEBUFFER_OPERATION_EXT,
};

}  // namespace vek::context
