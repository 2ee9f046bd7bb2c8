#pragma once

#include <string>

#include "context/fwd.h"
#include "vek/gl.h"

namespace vek::gl {

const GLubyte* GetStringCore(GLStateRecord& state, GLenum name);

/// Sorted, with a blank after every name. Built on the first call, and kept for the life of the context.
const std::string& BuildExtensionString(GLStateRecord& state);

}  // namespace vek::gl
