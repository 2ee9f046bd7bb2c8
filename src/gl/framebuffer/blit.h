/*
 * Declares the core of the framebuffer blit, which InstallFramebufferEntries puts behind the
 * BlitFramebufferEXT slot.
 */
#pragma once

#include "context/fwd.h"
#include "vek/gl.h"

namespace vek::gl {

void BlitFramebufferCore(DriverContext& context, GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0,
                         GLint dstY0, GLint dstX1, GLint dstY1, GLbitfield mask, GLenum filter);

}  // namespace vek::gl
