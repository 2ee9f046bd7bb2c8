#pragma once

#include "context/fwd.h"

namespace vek {

/// The pending draws and the vertex state that the hardware has not been given yet.
struct VertexEmission {
  // PENDING(gl/vertex): the whole record
  explicit VertexEmission(const ContextLinks&) {}
  void create() {}
  void destroy() {}
  void flushPendingDraws() {}
  void deactivate() {}
};

}  // namespace vek
