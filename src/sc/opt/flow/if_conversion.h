#pragma once

namespace vek::sc {

class FlowGraph;
class IfHeaderBlock;

/// Whether the if can run both arms one after the other and choose its results by selects: a dynamic test that a
/// select can express, a plain block on either side of it, and arms of plain code and nested ifs that do nothing
/// another lane could see (no kill, store, export, emit, output write, jump or loop).
bool IsFlattenableIf(const IfHeaderBlock& header);

/// Whether running both arms unconditionally costs the target at most `most` beyond the jumps that it saves, each arm
/// never below 0. The count stops once it is over, so that refusing a large if costs no more than a small one.
bool FlattenedArmsCostAtMost(const IfHeaderBlock& header, float most);

/// Replaces the ifs that the target's `mayFlattenIf` accepts, up to the context's limit of flattened ifs, by their
/// two arms in a row, and the phis of their footers by selects on the condition.
void ConvertIfsToSelects(FlowGraph& graph);

}  // namespace vek::sc
