#include "sc/ir/regions.h"

#include <algorithm>

#include "sc/ir/flow_graph.h"

namespace vek::sc {

void IREntryBlock::placeDeclaration(IRInst* inst) {
  IRInst* last = lastDeclaration_;
  if (!last || !last->isLive() || last->block() != this) {
    last = startMarker();
    while (last->next() != endMarker() && last->next()->lastSource() == 0) last = last->next();
  }
  insertAfter(last, inst);
  lastDeclaration_ = inst->lastSource() == 0 ? inst : last;
}

IfHeaderBlock::IfHeaderBlock(FlowGraph& graph, IRInst* test, IRBlock* arm)
    : BlockOfKind(graph),
      condition(test),
      firstArm(arm ? arm : graph.newBlock()),
      footer(graph.newBlock<IfFooterBlock>(this)),
      static_(test->is(Category::StaticBranch)) {
  AddFlowEdge(this, firstArm);
  append(test);
}

bool IfHeaderBlock::isSimpleDiamond() const {
  const auto isWholeArm = [&](const IRBlock* arm) {
    return arm->numPredecessors() == 1 && arm->numSuccessors() == 1 && arm->successor() == footer;
  };
  return isWholeArm(firstArm) && isWholeArm(secondArm);
}

IRBlock* IfHeaderBlock::smallDiamondJump() const {
  if (static_ || !firstArm->isEmpty() || !secondArm->isEmpty()) return nullptr;
  if (firstArm->numSuccessors() != 1 || secondArm->numSuccessors() != 1 || secondArm->successor() != footer)
    return nullptr;
  IRBlock* jump = firstArm->successor();
  return jump->isJump() && jump->isEmpty() ? jump : nullptr;
}

bool IfHeaderBlock::canInvert() const {
  return firstArm->isSimple() && firstArm->successor() == footer && condition->compareKind != CompareKind::None;
}

void IfHeaderBlock::invert() {
  std::swap(firstArm, secondArm);
  successors.assign({firstArm, secondArm});
  graph().insertBlockBefore(footer, secondArm);
  condition->compareKind = InverseOf(condition->compareKind);
  IRInst* tested = condition->sourceDef(1);
  if (tested && tested->has(InstFlag::HoldsCompareKind)) tested->compareKind = condition->compareKind;
}

LoopHeaderBlock::LoopHeaderBlock(FlowGraph& graph, LoopForm loopForm, int constant, LoopHeaderBlock* enclosing)
    : BlockOfKind(graph),
      form(loopForm),
      outerLoop(enclosing),
      footer(graph.newBlock<LoopFooterBlock>(this)),
      postFooter(graph.newBlock<PostLoopFooterBlock>(this)),
      start(graph.newInst(form == LoopForm::While ? Op::IR_WHILE_START : Op::IR_LOOP_START)) {
  start->setDestRegister(graph.registers.findOrCreate(RegFile::LoopCounter, 0));
  if (form == LoopForm::While) {
    start->setSource(1, {graph.endlessLoopConstant(), Swizzle::replicate(kX)});
  } else {
    start->setSource(1, graph.registers.findOrCreate(RegFile::IntConst, constant));
  }
  append(start);
}

IRInst* LoopHeaderBlock::controlDef() const {
  const IROperand& control = start->source(1);
  return control.def() ? control.def() : control.reg()->firstDefinition();
}

bool LoopHeaderBlock::hasConstantCount() const {
  if (form == LoopForm::While) return false;
  const IRInst* control = controlDef();
  const int needed = form == LoopForm::Counted && usesCounter ? 3 : 1;
  return control->isLiteralConst() && std::all_of(control->literal().begin(), control->literal().begin() + needed,
                                                  [](Literal value) { return value.type == LiteralType::Int; });
}

int LoopHeaderBlock::initialValue() const {
  return controlDef()->hasLiteralChannel(kY) ? controlDef()->literal()[kY].asInt() : 0;
}

int LoopHeaderBlock::stepValue() const {
  return controlDef()->hasLiteralChannel(kZ) ? controlDef()->literal()[kZ].asInt() : 1;
}

void LoopHeaderBlock::markLoopPath() {
  for (IRBlock* block = footer; block && block != this; block = block->immediateDominator)
    block->flags.set(BlockFlag::OnLoopPath);
  flags.set(BlockFlag::OnLoopPath);
}

AnyBlock::AnyBlock(FlowGraph& graph) : BlockOfKind(graph), liveIn(graph.arena()), liveOut(graph.arena()) {}

void AnyBlock::addLiveIn(IRInst* inst) {
  std::erase(liveIn, inst);
  liveIn.push_back(inst);
}

void AnyBlock::addLiveOut(IRInst* inst) {
  std::erase(liveOut, inst);
  liveOut.push_back(inst);
}

void AnyBlock::removeLiveIn(IRInst* inst) { std::erase(liveIn, inst); }

IRBlock* FindEnclosingHeader(IRBlock* block) {
  // A closed structure is stepped over whole.
  const auto before = [](IRBlock* b) {
    if (auto* footer = b->as<IfFooterBlock>()) return footer->header->prev();
    if (auto* footer = b->as<PostLoopFooterBlock>()) return footer->header->prev();
    return b->prev();
  };
  using enum BlockKind;
  if (block->is(Entry)) return block;
  block = before(block);
  while (block && !block->is(IfHeader, LoopHeader, Entry)) block = before(block);
  return block;
}

}  // namespace vek::sc
