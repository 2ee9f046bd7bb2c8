#pragma once

#include "context/dispatch/dispatch_table.h"
#include "context/table/command.h"
#include "gl/driver_context.h"

namespace vek::gl {

/// Runs a command on the current context as the application would, but unseen by the layers that intercept commands.
template <context::Slot S, class... Args>
auto Execute(DriverContext& context, Args... args) {
  return context::Call<S>(context.dispatch.executeEntries(), args...);
}

/// As `Execute`, but through the application's behaviour where it takes the command: for a layer that intercepts
/// commands and passes them on to those beneath it.
template <context::Slot S, class... Args>
auto ExecuteBeneath(DriverContext& context, Args... args) {
  const context::DispatchTable* const hooks = context.appHookTable;
  return context::Call<S>(hooks && hooks->assigns(S) ? hooks->entries() : context.dispatch.executeEntries(), args...);
}

}  // namespace vek::gl
