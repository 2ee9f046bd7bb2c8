#pragma once

#include "context/fwd.h"

namespace vek::context {

/// Tells the process's compile manager of the context's hardware; the first context creates the manager.
void InitContextCompiler(const ContextLinks& context);
void ReleaseContextCompiler(const ContextLinks& context);

}  // namespace vek::context
