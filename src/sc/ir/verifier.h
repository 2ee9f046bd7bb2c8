#pragma once

#include <string>

namespace vek::sc {

class FlowGraph;

/// Checks edges, structure, operands and users lists and, in SSA form, that definitions dominate
/// their uses. Returns the first breach, or nothing. Recomputes the dominators.
std::string VerifyGraph(FlowGraph& graph);

}  // namespace vek::sc
