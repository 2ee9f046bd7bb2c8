#pragma once

namespace vek::sc {

class FlowGraph;

/// Pins the interpolated inputs to the lowest free registers and declares them to the target.
void AssignPixelInputRegisters(FlowGraph& graph);

/// Merges interpolated inputs that use only some of their channels into fewer inputs.
void PackPartialInterpolants(FlowGraph& graph);

}  // namespace vek::sc
