#pragma once

#include <vector>

#include "sc/opt/regalloc/register_allocator.h"

namespace vek::sc {

/// Finds the values that are best kept in consecutive registers, and gives each a copy of its own that the allocator
/// can place so: a pixel program's colour exports to consecutive targets with equal masks, so that they leave as one
/// burst; a vertex program's ring exports to an even slot and the one after it; and stores to consecutive elements of
/// an array, as many as one burst of the context's length.
std::vector<RegisterGroup> FindRegisterGroups(FlowGraph& graph);

}  // namespace vek::sc
