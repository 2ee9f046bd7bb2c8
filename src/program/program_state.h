#pragma once

#include "context/fwd.h"

namespace vek {

/// The bound programs and the ones generated from fixed-function state.
struct ProgramStateRecord {
  // PENDING(program): the whole record
  explicit ProgramStateRecord(const ContextLinks&) {}
  void create() {}
  void destroy() {}
};

}  // namespace vek
