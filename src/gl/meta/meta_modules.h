#pragma once

#include "context/fwd.h"

namespace vek {

/// The modules that clear, copy, blit and accumulate by drawing with the driver's own programs.
struct MetaModules {
  // PENDING(gl/meta): the whole record
  explicit MetaModules(const ContextLinks&) {}
  void create() {}
  void destroy() {}
};

}  // namespace vek
