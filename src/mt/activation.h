#pragma once

#include "context/fwd.h"

namespace vek::mt {

/// Brings the context's entries into force on the calling thread.
void ActivateContext(gl::DriverContext& context);
/// The same with the null table on top, so that every command is ignored.
void ActivateContextWithoutSurface(gl::DriverContext& context);
void DeactivateDriverContext(gl::DriverContext& context);

}  // namespace vek::mt
