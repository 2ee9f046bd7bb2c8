#pragma once

#include <memory>

#include "context/fwd.h"

namespace vek::wp {

struct FreeDriverContext {
  void operator()(gl::DriverContext* context) const;
};
using DriverContextPtr = std::unique_ptr<gl::DriverContext, FreeDriverContext>;

/// Constructs a `DriverContext` from links that are complete but for `driver`, which is set here. It takes the fixed
/// address when that is free, except for the process's first context, which is a display's own and never draws.
DriverContextPtr AllocContextRecord(context::ContextLinks& links);

/// Chooses the context's entry form, makes its tables and sets up the members that bring tables of their own.
void InitContextDispatch(gl::DriverContext& context);
void ReleaseDriverContext(gl::DriverContext& context);

}  // namespace vek::wp
