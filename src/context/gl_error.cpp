#include "context/gl_error.h"

#include "context/context_links.h"

namespace vek {

void RecordGLError(GLStateRecord&, GLenum) {
  // PENDING(gl/state): if (state.pendingError == GL_NO_ERROR) state.pendingError = error;
}

void RecordGLError(const ContextLinks& context, GLenum error) { RecordGLError(*context.state, error); }

}  // namespace vek
