#pragma once

#include "context/fwd.h"

namespace vek {

/// What the software renderer keeps for a context.
struct SwPathRecord {
  // PENDING(swrast): the whole record
  explicit SwPathRecord(const ContextLinks&) {}
  void create() {}
  void destroy() {}
};

}  // namespace vek
