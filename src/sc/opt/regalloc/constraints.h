#pragma once

namespace vek::sc {

class FlowGraph;

/// When the inputs reach into the last registers, gives each a copy at the start of the program, which unlike the
/// input itself can be spilled.
void SpillDeclaredInputs(FlowGraph& graph);

/// Lets each store go ahead of the memory reads just before it that it does not depend on, where the two
/// provably touch different memory.
void ScheduleMemoryPairs(FlowGraph& graph);

/// Moves indexed arrays from scratch memory into ranges of registers, for as long as there is room.
void LowerIndexedTempArrays(FlowGraph& graph);

}  // namespace vek::sc
