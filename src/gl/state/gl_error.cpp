/*
 * Stores errors in the state record; the overload for context links forwards to the record they
 * point to, which must exist.
 */
#include "gl/state/gl_error.h"

#include "context/context_links.h"
#include "gl/state/state_record.h"

namespace vek::gl {

void RecordGLError(GLStateRecord& state, GLenum error) {
  if (state.pendingError == GL_NO_ERROR) state.pendingError = error;
}

void RecordGLError(const context::ContextLinks& context, GLenum error) { RecordGLError(*context.state, error); }

}  // namespace vek::gl
