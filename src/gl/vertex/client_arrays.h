#pragma once

#include "context/fwd.h"

namespace vek {

/// The vertex arrays as the application set them.
struct ClientArrayBlock {
  // PENDING(gl/vertex): the whole record
  explicit ClientArrayBlock(const ContextLinks&) {}
};

}  // namespace vek
