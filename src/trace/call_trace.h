#pragma once

#include "context/fwd.h"

namespace vek::trace {

/// Gives the context the trace settings in force: opens the file, sets the switches and publishes or withdraws the
/// wrappers.
void ConfigureCallTrace(gl::DriverContext& context);

/// The same for the calling thread's context, if it has one, after the settings have been read again.
void ApplyRuntimeTraceSettings();

/// Writes the context's totals and flushes the file.
void ReleaseCallTrace(gl::DriverContext& context);

}  // namespace vek::trace
