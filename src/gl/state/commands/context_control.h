#pragma once

#include "context/fwd.h"
#include "vek/gl.h"

namespace vek::gl {

GLenum GetErrorCore(GLStateRecord& state);

// These two expect the pending draws to have been handed to the hardware context.
void FlushCore(GLStateRecord& state);
void FinishCore(GLStateRecord& state);

void GetCapabilityvQELCore(GLStateRecord& state, GLenum pname, GLint* params);

}  // namespace vek::gl
