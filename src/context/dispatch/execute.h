#pragma once

#include "context/driver_context.h"
#include "gl/table/command.h"

namespace vek {

/// Runs a command on the current context as the application would, but unseen by the layers that intercept commands.
template <Slot S, class... Args>
auto Execute(DriverContext& context, Args... args) {
  return Call<S>(context.dispatch.executeEntries(), args...);
}

}  // namespace vek
