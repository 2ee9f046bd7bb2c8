#pragma once

#include "context/fwd.h"

namespace vek {

/// Display-list storage and the list being compiled.
struct ListState {
  // PENDING(gl/dlist): the whole record
  explicit ListState(const ContextLinks&) {}
  void create() {}
  void destroy() {}
};

}  // namespace vek
