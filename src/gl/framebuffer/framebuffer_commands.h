#pragma once

#include "context/fwd.h"
#include "vek/gl.h"

namespace vek::gl {

GLenum CheckFramebufferStatusCore(GLStateRecord& state, GLenum target);

/// All of EXT_framebuffer_object, _blit and _multisample but glGenerateMipmapEXT, which is the textures'.
void InstallFramebufferEntries(context::EntryTemplates& templates);
void InstallRenderbufferEntries(context::EntryTemplates& templates);

}  // namespace vek::gl
