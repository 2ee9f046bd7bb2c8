#pragma once

#include <vector>

namespace vek::sc {

class FlowGraph;
class IRBlock;

/// Estimates how often each block runs: a loop body is two levels above its surroundings, the arm of an if one below.
void ComputeBlockLevels(FlowGraph& graph);
/// The hottest first.
std::vector<IRBlock*> SortBlocksByLevel(const FlowGraph& graph);

}  // namespace vek::sc
