#pragma once

namespace vek::sc {

class FlowGraph;
class IfHeaderBlock;
class IRBlock;

/// Replaces an if whose arms are single blocks by one plain block in which the condition sets the predicate and the
/// arms' instructions run where it holds, or where it does not; answers that block, or the header itself when the if
/// stays. For a graph whose phis are copies already, just before emission.
IRBlock* FlattenIfToPredicated(FlowGraph& graph, IfHeaderBlock& header);
/// Flattens the ifs of the block list in order that the target's test allows, up to the compile's limit.
void FlattenIfsToPredicated(FlowGraph& graph, bool (*mayFlatten)(const IfHeaderBlock&));

}  // namespace vek::sc
