#pragma once

namespace vek {

/// The call trace's switches and per-slot counters. Its wrappers are published by `DispatchState::setTraceWrappers`.
struct CallTraceState {
  // PENDING(trace): the whole record
};

}  // namespace vek
