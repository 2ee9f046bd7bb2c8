#pragma once

#include "context/fwd.h"
#include "vek/gl.h"

namespace vek {

GLenum CheckFramebufferStatusCore(GLStateRecord& state, GLenum target);

/// All of EXT_framebuffer_object, _blit and _multisample but glGenerateMipmapEXT, which is the textures'.
void InstallFramebufferEntries(EntryTemplates& templates);
void InstallRenderbufferEntries(EntryTemplates& templates);

}  // namespace vek
