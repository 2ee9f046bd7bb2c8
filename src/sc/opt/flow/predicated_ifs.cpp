#include "sc/opt/flow/predicated_ifs.h"

#include <vector>

#include "sc/ir/flow_graph.h"

// An if whose arms are single blocks runs as one straight block: the condition sets the predicate, the first arm's
// instructions run where it holds and the second's where it does not, and the footer's code follows. Done just
// before emission, when the arms' copies already write the registers that the footer reads.
namespace vek::sc {
namespace {

/// Clauses start where the blocks' marks said, at the first instruction that becomes code.
void MarkClauseStart(std::vector<IRInst*>& moved, bool& mark) {
  for (IRInst* inst : moved) {
    if (!mark) return;
    if (inst->has(InstFlag::NoCode)) continue;
    inst->flags.set(InstFlag::ClauseStart);
    mark = false;
  }
}

std::vector<IRInst*> InstructionsOf(const IRBlock& block) {
  std::vector<IRInst*> list;
  for (IRInst* inst : block.instructions()) list.push_back(inst);
  return list;
}

/// Moves the instructions of `from` to the end of `to`, predicated on `predicate` unless the mode is `Always`.
std::vector<IRInst*> Drain(IRBlock& from, IRBlock& to, IRInst* predicate, PredicateMode mode) {
  std::vector<IRInst*> moved = InstructionsOf(from);
  for (IRInst* inst : moved) {
    inst->unlink();
    if (predicate && !inst->is(Category::Mix) && !inst->isPresubOp()) {
      inst->appendSource({predicate, Swizzle::identity()});
      inst->predicate = mode;
    }
    to.append(inst);
  }
  return moved;
}

bool Refused(const IRBlock* block) { return block->flags.any(BlockFlag::HasTextureKill); }

}  // namespace

IRBlock* FlattenIfToPredicated(FlowGraph& graph, IfHeaderBlock& header) {
  IRInst* condition = header.condition;
  IRBlock* first = header.firstArm;
  IRBlock* second = header.secondArm;
  IRBlock* footer = header.footer;
  if (graph.flattenedIfs >= graph.context().limits().flattenedIfs || header.flags.any(BlockFlag::JumpOverArms) ||
      !condition || !condition->is(Op::IR_CMP2) || header.isStatic() || !second || !header.isSimpleDiamond() ||
      Refused(&header) || Refused(first) || Refused(second) || Refused(footer))
    return &header;
  bool keep = header.flags.any(BlockFlag::StartsClause);

  IRBlock* flat = graph.newBlock<IRBlock>();
  graph.insertBlockBefore(&header, flat);
  ++graph.flattenedIfs;
  TransferFlowEdges(&header, footer, flat);
  header.condition = nullptr;

  // The condition itself sets the predicate, in every channel.
  condition->setDest(RegFile::Predicate, 0, WriteMask::all());
  condition->flags.set(InstFlag::SetsPredicate);
  if (keep) condition->flags.set(InstFlag::ClauseStart);
  keep = false;
  condition->unlink();
  flat->append(condition);
  for (IRInst* inst : InstructionsOf(header)) {
    inst->unlink();
    flat->insertBefore(condition, inst);
  }

  bool mark = first->flags.any(BlockFlag::StartsClause);
  std::vector<IRInst*> moved = Drain(*first, *flat, condition, PredicateMode::IfSet);
  MarkClauseStart(moved, mark);
  moved = Drain(*second, *flat, condition, PredicateMode::IfClear);
  MarkClauseStart(moved, mark);
  mark = footer->flags.any(BlockFlag::StartsClause);
  moved = Drain(*footer, *flat, nullptr, PredicateMode::Always);
  MarkClauseStart(moved, mark);

  // Straight code behind the footer joins the block; the emptied blocks keep their places.
  for (IRBlock* drained = flat; drained->numSuccessors() == 1;) {
    IRBlock* next = drained->successor();
    if (!next->is(BlockKind::Simple) || next->numPredecessors() != 1) break;
    moved = Drain(*next, *flat, nullptr, PredicateMode::Always);
    MarkClauseStart(moved, mark);
    drained = next;
  }
  if (mark) {
    for (IRBlock* successor : flat->successors) successor->flags.set(BlockFlag::StartsClause);
  }
  for (IRBlock* block : {static_cast<IRBlock*>(&header), first, second, footer}) block->removeFromFlowGraph();
  graph.invalidateOrders();
  return flat;
}

void FlattenIfsToPredicated(FlowGraph& graph, bool (*mayFlatten)(const IfHeaderBlock&)) {
  for (IRBlock* block = graph.entry(); block;) {
    auto* header = block->as<IfHeaderBlock>();
    if (!header || (mayFlatten && !mayFlatten(*header))) {
      block = block->next();
      continue;
    }
    block = FlattenIfToPredicated(graph, *header)->next();
  }
}

}  // namespace vek::sc
