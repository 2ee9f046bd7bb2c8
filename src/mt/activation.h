#pragma once

#include "context/fwd.h"

namespace vek {

/// Brings the context's entries into force on the calling thread.
void ActivateContext(DriverContext& context);
/// The same with the null table on top, so that every command is ignored.
void ActivateContextWithoutSurface(DriverContext& context);
void DeactivateDriverContext(DriverContext& context);

}  // namespace vek
