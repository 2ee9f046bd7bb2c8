#pragma once

namespace vek::sc {

class FlowGraph;

/// Where the declared inputs of a vertex or pixel program reach into the last registers that the allocator works
/// with, stores them in an array of scratch memory at the start of the program and lets every later read load its
/// value from there, so that the registers serve other values once the stores have read them. Raises
/// `TooManyInputs`, before anything changes, when the inputs span more registers than the target has.
void SpillDeclaredInputs(FlowGraph& graph);
/// Whether `SpillDeclaredInputs` would change the graph, or refuse it.
bool HasInputsToSpill(const FlowGraph& graph);

}  // namespace vek::sc
