#pragma once

namespace vek::sc {

class FlowGraph;
class IfHeaderBlock;

/// Whether the if can run both arms one after the other and choose its results by selects: a dynamic test that a
/// select can express, a plain block on either side of it, and arms of plain code and nested ifs that do nothing
/// another lane could see (no kill, store, export, emit, output write, jump or loop).
bool IsFlattenableIf(const IfHeaderBlock& header);

/// What running an arm unconditionally costs the target beyond the jump that it saves, never below 0.
float FlattenedArmCost(const IfHeaderBlock& header, bool secondArm);

/// Replaces the ifs that the target's `mayFlattenIf` accepts, up to the context's limit of flattened ifs, by their
/// two arms in a row, and the phis of their footers by selects on the condition.
void ConvertIfsToSelects(FlowGraph& graph);

}  // namespace vek::sc
