#pragma once

#include "context/fwd.h"
#include "context/state/framebuffer_group.h"
#include "gl/state/gl_error.h"
#include "vek/gl.h"

namespace vek::gl {

void DrawBufferCore(GLStateRecord& state, GLenum buffer);
void DrawBuffersCore(GLStateRecord& state, GLsizei count, const GLenum* buffers);
void ReadBufferCore(GLStateRecord& state, GLenum buffer);

/// The buffers of the window that a glDrawBuffer enum names.
context::GlResult MapDrawBufferEnum(const GLStateRecord& state, GLenum buffer, context::DrawBufferSelection& selection);

/// Tells the draw surface and the back end the window's draw buffers again, unless a framebuffer object is drawn to.
void ReselectWindowDrawBuffers(GLStateRecord& state);

}  // namespace vek::gl
