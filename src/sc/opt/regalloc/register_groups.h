#pragma once

#include <vector>

#include "sc/opt/regalloc/register_allocator.h"

namespace vek::sc {

/// Gives the colour exports that go to consecutive targets with equal masks copies of their values, which the
/// allocator places in consecutive registers so that the exports leave as one burst.
std::vector<RegisterGroup> GroupExports(FlowGraph& graph);

/// Does the same for stores to consecutive elements of an array, as many as one burst of the context's length.
std::vector<RegisterGroup> MergeIndexedAccesses(FlowGraph& graph);

/// Does the same for a vertex program's ring exports to an even slot and the one after it.
std::vector<RegisterGroup> PairRingExports(FlowGraph& graph);

}  // namespace vek::sc
