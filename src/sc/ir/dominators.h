#pragma once

namespace vek::sc {

class FlowGraph;

/// Fills in every reachable block's immediate dominator, dominator-tree children and dominance
/// frontier, and clears those of the others.
void ComputeDominators(FlowGraph& graph);

}  // namespace vek::sc
