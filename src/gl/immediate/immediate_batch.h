#pragma once

#include "context/fwd.h"

namespace vek {

/// The vertices collected between glBegin and glEnd, and the current attribute values.
struct ImmediateBatch {
  // PENDING(gl/immediate): the whole record
  explicit ImmediateBatch(const ContextLinks&) {}
  void create() {}
  void destroy() {}
  void flushPrimitive() {}
};

}  // namespace vek
