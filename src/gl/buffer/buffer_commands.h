#pragma once

#include "context/fwd.h"
#include "vek/gl.h"

namespace vek {

void BindBufferCore(GLStateRecord& state, GLenum target, GLuint name);

void InstallBufferEntries(EntryTemplates& templates);

}  // namespace vek
