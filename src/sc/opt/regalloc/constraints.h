#pragma once

namespace vek::sc {

class FlowGraph;

/// Lets each store go ahead of the memory reads just before it that it does not depend on, where the two
/// provably touch different memory.
void ScheduleMemoryPairs(FlowGraph& graph);

/// Moves indexed arrays from scratch memory into ranges of registers, for as long as there is room.
void LowerIndexedTempArrays(FlowGraph& graph);

}  // namespace vek::sc
