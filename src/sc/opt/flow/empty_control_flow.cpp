/*
 * Sweeps the block list in rounds until one changes nothing, cutting out structures that compute
 * nothing, bypassing empty plain blocks and inverting ifs with code only in their second arm.
 * Where dead code removal is enabled, it follows each round that changed something, since a
 * dropped test can leave its inputs unread and so empty more blocks for the next round. Dominators
 * are recomputed once, after the last round.
 */
#include "sc/opt/flow/empty_control_flow.h"

#include "sc/ir/dominators.h"
#include "sc/ir/flow_graph.h"
#include "sc/ir/normalize.h"
#include "sc/opt/passes.h"

namespace vek::sc {
namespace {

/// The footer of an if, the post-loop footer of a loop; null for any other block.
IRBlock* EndOfStructure(IRBlock* block) {
  if (auto* header = block->as<IfHeaderBlock>()) return header->footer;
  if (auto* header = block->as<LoopHeaderBlock>()) return header->postFooter;
  return nullptr;
}

/// Nothing inside but the tests of its headers, and no jump that leaves it.
bool IsEmptyStructure(IRBlock* header, IRBlock* end) {
  int openLoops = 0;
  for (const IRBlock* block : BlockRange(header, end->next())) {
    const bool isHeader = block->is(BlockKind::IfHeader, BlockKind::LoopHeader);
    if (isHeader ? block->instructions().count() > 1 : !block->isEmpty()) return false;
    // A jump is harmless only inside a loop of the range: a loop header raises the count to 1, so
    // a later jump in its body passes, while one in an if without a loop meets 0 and keeps the if.
    if (block->isJump() && openLoops == 0) return false;
    openLoops += block->is(BlockKind::LoopHeader) - block->is(BlockKind::PostLoopFooter);
  }
  return end->successor() != nullptr;
}

bool IsPassThrough(const IRBlock& block) {
  if (!block.isSimple() || !block.isEmpty() || block.numPredecessors() != 1 || block.numSuccessors() != 1) return false;
  // An empty arm has its if header as predecessor, so it fails here and stays as part of the
  // structure.
  return block.predecessor()->is(BlockKind::Simple, BlockKind::Entry) &&
         block.successor()->is(BlockKind::Simple, BlockKind::Exit);
}

/// Changes the graph at `block` if there is anything to gain; returns where to go on.
IRBlock* Simplify(IRBlock* block, bool& changed) {
  IRBlock* const before = block->prev();
  IRBlock* const end = EndOfStructure(block);
  auto* const branch = block->as<IfHeaderBlock>();
  if (end && IsEmptyStructure(block, end)) {
    RemoveStructure(block, end);
    MergeSuccessorIntoBlock(before, before->successor());
  } else if (IsPassThrough(*block)) {
    block->removeBetween(block->predecessor(), block->successor());
  } else if (branch && block->graph().isOptionEnabled(Option::InvertEmptyIfs) && branch->canInvert() &&
             branch->firstArm->isEmpty() && !branch->secondArm->isEmpty()) {
    branch->invert();
  } else {
    return block->next();
  }
  changed = true;
  // The block may be gone by now, so the walk resumes from the one in front of it.
  return before->next();
}

}  // namespace

void RemoveStructure(IRBlock* header, IRBlock* end) {
  IRBlock* before = header->predecessor();
  IRBlock* after = end->successor();
  if (after) {
    before->replaceSuccessor(header, after);
    after->replacePredecessor(end, before);
    after->immediateDominator = before;
  }
  for (IRBlock* block : BlockRange(header, end->next())) block->removeFromFlowGraph();
}

void RemoveEmptyControlFlow(FlowGraph& graph) {
  for (bool changed = true; std::exchange(changed, false);) {
    for (IRBlock* block = graph.entry()->next(); block;) block = Simplify(block, changed);
    if (changed && graph.isOptionEnabled(Option::RemoveDeadCode)) RemoveDeadInstructions(graph);
  }
  ComputeDominators(graph);
}

}  // namespace vek::sc
