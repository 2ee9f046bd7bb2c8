#pragma once

#include <cstdint>

#include "context/fwd.h"
#include "context/state/gl_result.h"
#include "vek/gl.h"

namespace vek::gl {

/// The first error stays until glGetError reads it. Recording GL_NO_ERROR changes nothing.
[[gnu::cold]] void RecordGLError(GLStateRecord& state, GLenum error);
[[gnu::cold]] void RecordGLError(const context::ContextLinks& context, GLenum error);

template <class Record>
void RecordGLError(Record& record, context::GlResult result) {
  if (result != context::GlResult::Ok) RecordGLError(record, static_cast<GLenum>(result));
}

}  // namespace vek::gl
