#pragma once

namespace vek::sc {

class FlowGraph;
class IRBlock;

/// Restores the shape that passes and assemblers rely on: a plain block in front of every header
/// and behind every footer, and no two plain blocks in a row.
void NormalizeStructuredBlocks(FlowGraph& graph);

/// Fuses two plain blocks that only follow each other; false when they are not such.
bool MergeSuccessorIntoBlock(IRBlock* block, IRBlock* succ);

/// Drops the blocks that no path reaches. The footers of live structures stay, without edges, as
/// they close them in the emitted code.
void RemoveUnreachableBlocks(FlowGraph& graph);

}  // namespace vek::sc
