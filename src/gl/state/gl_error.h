#pragma once

#include <cstdint>

#include "context/fwd.h"
#include "context/state/gl_result.h"
#include "vek/gl.h"

namespace vek {

/// The first error stays until glGetError reads it. Recording GL_NO_ERROR changes nothing.
[[gnu::cold]] void RecordGLError(GLStateRecord& state, GLenum error);
[[gnu::cold]] void RecordGLError(const ContextLinks& context, GLenum error);

template <class Record>
void RecordGLError(Record& record, GlResult result) {
  if (result != GlResult::Ok) RecordGLError(record, static_cast<GLenum>(result));
}

}  // namespace vek
