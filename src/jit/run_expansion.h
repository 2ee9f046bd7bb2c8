// The SSE2 group's strip and adjacency operations: each expands its list into the basic list of its kind and runs
// the basic operation over it.
#pragma once

#include <cstdint>

#include "jit/state.h"

namespace vek::jit {

/// Operations from this one on are strips and adjacency lists.
inline constexpr uint32_t kFirstExpandedOperation = 4;

/// Expands the request's list, its own index list or else the run's vertices in order, and runs the SSE2 group's
/// basic operation over it. 2 when the expanded list does not fit the index size.
JitResult ExpandAndRun(JitState& state);

}  // namespace vek::jit
