#pragma once

namespace vek::sc {

class FlowGraph;

/// Gives every value a virtual register, such that each source finds all that it reads in one register and no
/// channel of a register has two definitions; copies are added where that cannot be had otherwise. Values that
/// nothing reads are dropped, and those that must keep their channel are marked `InstFlag::Global`.
void BuildValueGroups(FlowGraph& graph);

}  // namespace vek::sc
