#pragma once

#include "context/fwd.h"

namespace vek {

/// The buffer objects bound to each target.
struct BufferBackEnd {
  // PENDING(gl/buffer): the whole record
  explicit BufferBackEnd(const ContextLinks&) {}
  void create() {}
  void destroy() {}
};

}  // namespace vek
