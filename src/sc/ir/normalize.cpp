#include "sc/ir/normalize.h"

#include <vector>

#include "sc/ir/flow_graph.h"

namespace vek::sc {
namespace {

void InsertGuardBlock(FlowGraph& graph, IRBlock* from, IRBlock* to, const IRBlock* structure) {
  IRBlock* guard = graph.insertBlockOnEdge(from, to);
  guard->loopDepth = structure->loopDepth;
  guard->flags.set(BlockFlag::AlwaysRuns, to->flags.any(BlockFlag::AlwaysRuns));
  // `to` may be a footer that lies beyond another arm.
  if (structure == from) graph.insertBlockAfter(from, guard);
}

/// The header whose structure this block closes, or null.
const IRBlock* OpeningBlockOf(const IRBlock* block) {
  if (const auto* footer = block->as<IfFooterBlock>()) return footer->header;
  if (const auto* footer = block->as<LoopFooterBlock>()) return footer->header;
  return nullptr;
}

}  // namespace

bool MergeSuccessorIntoBlock(IRBlock* block, IRBlock* succ) {
  if (!block->isSimple() || !succ->isSimple() || block->numSuccessors() != 1) return false;
  if (succ->numPredecessors() != 1 || succ->numSuccessors() != 1) return false;
  for (IRInst* inst : succ->instructions()) {
    if (inst->isPhi()) {
      inst->rebuildAs(Op::MOV_V, {inst->sourceDef(1)});
      inst->dropUnwrittenChannelReads();
    }
    block->append(inst);
  }
  block->flags.set(succ->flags);
  succ->removeBetween(block, succ->successor());
  return true;
}

void NormalizeStructuredBlocks(FlowGraph& graph) {
  using enum BlockKind;
  for (IRBlock* block = graph.entry(); block; block = block->next()) {
    if (block->is(IfFooter, PostLoopFooter) && block->successor() && !block->firstSimpleOrExitSuccessor())
      InsertGuardBlock(graph, block, block->successor(), block);
    if (block->is(IfHeader, LoopHeader) && block->predecessor() && !block->firstSimpleOrEntryPredecessor())
      InsertGuardBlock(graph, block->predecessor(), block, block);
    while (block->successor() && MergeSuccessorIntoBlock(block, block->successor())) {
    }
  }
}

void RemoveUnreachableBlocks(FlowGraph& graph) {
  std::vector<bool> reached(graph.blockIdLimit());
  for (const IRBlock* block : graph.blockOrder()) reached[block->id()] = true;

  for (IRBlock* block : graph.blocks()) {
    if (reached[block->id()] || block->is(BlockKind::Exit)) continue;
    const IRBlock* opening = OpeningBlockOf(block);
    if (opening && opening->isLive()) {
      while (block->successor()) RemoveFlowEdge(block, block->successor());
      for (IRInst* inst : block->instructions()) inst->unlink();
      continue;
    }
    if (auto* jump = block->as<JumpBlock>(); jump && jump->is(BlockKind::Break)) --jump->loop->breakCount;
    block->removeFromFlowGraph();
  }
}

}  // namespace vek::sc
