#pragma once

#include "context/fwd.h"
#include "vek/gl.h"

namespace vek::gl {

GLenum GetErrorCore(GLStateRecord& state);

// These two expect the pending draws to have been handed to the hardware context.
/// Marks the texture changes made so far as sent: a flush, a finish or a swap promises them to every context that
/// shares the textures, also one that begins to share later.
void NoteContentsSent(GLStateRecord& state);
void FlushCore(GLStateRecord& state);
void FinishCore(GLStateRecord& state);

void GetCapabilityvQELCore(GLStateRecord& state, GLenum pname, GLint* params);

}  // namespace vek::gl
