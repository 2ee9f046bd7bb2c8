/*
 * Declares buffer binding for other code to call, and the entries' installer.
 */
#pragma once

#include "context/fwd.h"
#include "vek/gl.h"

namespace vek::gl {

void BindBufferCore(GLStateRecord& state, GLenum target, GLuint name);

void InstallBufferEntries(context::EntryTemplates& templates);

}  // namespace vek::gl
