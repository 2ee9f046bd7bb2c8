#pragma once

#include "context/fwd.h"
#include "vek/gl.h"

namespace vek {

/// Display-list storage and the list being compiled.
struct ListState {
  // PENDING(gl/dlist): storage, compilation and deferred work
  explicit ListState(const ContextLinks&) {}
  void create() {}
  void destroy() {}

  GLuint base = 0;
  /// The name and the mode given to glNewList; both 0 while no list is being compiled.
  GLuint compilingName = 0;
  GLenum compileMode = 0;
};

}  // namespace vek
