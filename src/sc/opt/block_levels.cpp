/*
 * Keeps a running level over the blocks in list order, which then serves as the sort key.
 */
#include "sc/opt/block_levels.h"

#include <algorithm>

#include "sc/ir/flow_graph.h"

namespace vek::sc {

void ComputeBlockLevels(FlowGraph& graph) {
  constexpr int kEntryLevel = 4, kTopLevel = 24, kLoopStep = 2;
  int level = kEntryLevel;
  for (IRBlock* block : graph.blocks()) {
    // Raised before the store, so an outermost footer gets 4 like its header, and the arms 3.
    if (block->is(BlockKind::IfFooter)) ++level;
    // Only the stored value is clamped, so nesting beyond the range still unwinds exactly.
    block->frequencyLevel = std::clamp(level, 0, kTopLevel);
    if (block->is(BlockKind::IfHeader)) --level;
    if (block->is(BlockKind::LoopHeader)) level += kLoopStep;
    if (block->is(BlockKind::LoopFooter)) level -= kLoopStep;
  }
}

std::vector<IRBlock*> SortBlocksByLevel(const FlowGraph& graph) {
  std::vector<IRBlock*> blocks;
  for (IRBlock* block : graph.reverseBlocks()) blocks.push_back(block);
  // Blocks of equal level stay in reverse order.
  std::stable_sort(blocks.begin(), blocks.end(),
                   [](const IRBlock* a, const IRBlock* b) { return a->frequencyLevel > b->frequencyLevel; });
  return blocks;
}

}  // namespace vek::sc
