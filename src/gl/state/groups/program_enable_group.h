#pragma once

#include <string>

#include "vek/gl.h"

namespace vek::gl {

/// What the gets report about programs; the enables themselves are in the record's `EnableSet`.
struct ProgramEnableGroup {
  /// The name given to the last glUseProgram that succeeded.
  GLuint currentProgram = 0;
  GLint errorPosition = -1;
  std::string errorString;
};

}  // namespace vek::gl
