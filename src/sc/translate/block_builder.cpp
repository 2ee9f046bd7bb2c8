/*
 * Turns nested begin, else, end and jump calls into linked blocks, inserting new blocks after
 * current_ and adding their flow edges. follow adds a fall-through edge and then places the block,
 * while place alone is for callers that handle the edge themselves. ifs_ and loops_ are stacks of
 * open structures, so calls must nest, and finish comes last to link to the exit.
 */
#include "sc/translate/block_builder.h"

#include "sc/ir/flow_graph.h"

namespace vek::sc {
namespace {

/// A jump has its own edge, and a block that nothing reaches gets none.
void FallThrough(IRBlock* from, IRBlock* to) {
  if (!from->isJump() && (from->numPredecessors() > 0 || from->is(BlockKind::Entry))) AddFlowEdge(from, to);
}

}  // namespace

BlockBuilder::BlockBuilder(FlowGraph& graph) : graph_(graph), current_(graph.entry()) { follow(graph.newBlock()); }

void BlockBuilder::place(IRBlock* block) {
  block->loopDepth = static_cast<int>(loops_.size());
  graph_.insertBlockAfter(current_, block);
  current_ = block;
}

void BlockBuilder::follow(IRBlock* block) {
  FallThrough(current_, block);
  place(block);
}

void BlockBuilder::beginIf(IRInst* condition) {
  if (!ifs_.empty()) ifs_.back().header->hasNestedIf = true;
  auto* header = graph_.newBlock<IfHeaderBlock>(condition);
  graph_.bindRegisters(condition);
  ifs_.push_back({header});
  follow(header);
  place(header->firstArm);
}

void BlockBuilder::beginElse() {
  OpenIf& open = ifs_.back();
  open.firstArmEnd = current_;
  open.header->secondArm = graph_.newBlock();
  AddFlowEdge(open.header, open.header->secondArm);
  place(open.header->secondArm);
}

void BlockBuilder::endIf() {
  // An if without an else still gets an empty second arm, which sets firstArmEnd and gives the
  // header its other path to the footer.
  if (!ifs_.back().firstArmEnd) beginElse();
  const OpenIf open = ifs_.back();
  ifs_.pop_back();
  FallThrough(open.firstArmEnd, open.header->footer);
  follow(open.header->footer);
  follow(graph_.newBlock());
}

void BlockBuilder::beginLoop(LoopForm form, int constant) {
  auto* header = graph_.newBlock<LoopHeaderBlock>(form, constant, innermostLoop());
  follow(header);
  // Pushed after the header is placed, so an outermost header has depth 0 and its body 1.
  loops_.push_back({header, ifs_.size()});
  follow(graph_.newBlock());
}

void BlockBuilder::endLoop() {
  LoopHeaderBlock* header = innermostLoop();
  follow(header->footer);
  FallThrough(header->footer, header);
  loops_.pop_back();

  IRBlock* countRanOut = graph_.newBlock();
  AddFlowEdge(header, countRanOut);
  place(countRanOut);
  follow(header->postFooter);
  follow(graph_.newBlock());
}

void BlockBuilder::jump(BlockKind kind) {
  LoopHeaderBlock* loop = innermostLoop();
  // Counts the ifs opened inside the loop: with three open, one of them before the loop, it passes
  // 2.
  follow(graph_.newBlock<JumpBlock>(kind, loop, static_cast<int>(ifs_.size() - loops_.back().outerIfs)));
  if (kind == BlockKind::Break) {
    ++loop->breakCount;
    AddFlowEdge(current_, loop->postFooter);
  } else {
    loop->hasContinue = true;
    AddFlowEdge(current_, loop->footer);
  }
}

void BlockBuilder::barrier(IRInst* inst) {
  follow(graph_.newBlock<BarrierBlock>(inst));
  graph_.bindRegisters(inst);
  follow(graph_.newBlock());
}

void BlockBuilder::finish() { AddFlowEdge(current_, graph_.exit()); }

}  // namespace vek::sc
