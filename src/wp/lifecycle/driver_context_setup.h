#pragma once

#include <memory>

#include "context/fwd.h"

namespace vek {

struct FreeDriverContext {
  void operator()(DriverContext* context) const;
};
using DriverContextPtr = std::unique_ptr<DriverContext, FreeDriverContext>;

/// Constructs a `DriverContext` from links that are complete but for `driver`, which is set here. It takes the fixed
/// address when that is free, except for the process's first context, which is a display's own and never draws.
DriverContextPtr AllocContextRecord(ContextLinks& links);

/// Chooses the context's entry form, makes its tables and sets up the members that bring tables of their own.
void InitContextDispatch(DriverContext& context);
void ReleaseDriverContext(DriverContext& context);

}  // namespace vek
