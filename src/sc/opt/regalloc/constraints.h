#pragma once

namespace vek::sc {

class FlowGraph;

/// When the inputs reach into the last registers, gives each a copy at the start of the program, which unlike the
/// input itself can be spilled.
void SpillDeclaredInputs(FlowGraph& graph);

/// Moves indexed arrays from scratch memory into ranges of registers, for as long as there is room.
void LowerIndexedTempArrays(FlowGraph& graph);

}  // namespace vek::sc
