/*
 * Maintains a basic block: its instruction list, the numbers that give the order of its
 * instructions, and its edges to other blocks. The list runs between two marker instructions, so
 * inserting or unlinking has no special case at either end. Each edge is recorded in the
 * successors of one block and the predecessors of the other, and phi sources go by predecessor
 * index. Edits therefore replace list entries in place where they can, and removing a predecessor
 * also removes its phi source.
 */
#include "sc/ir/block.h"

#include <algorithm>
#include <utility>

#include "sc/ir/flow_graph.h"

namespace vek::sc {
namespace {

using BlockList = ArenaVector<IRBlock*>;

bool Contains(const BlockList& list, const IRBlock* block) {
  return std::find(list.begin(), list.end(), block) != list.end();
}

// Keeps the entry's index, on which phi sources depend; nothing happens when `old` is absent.
void ReplaceIn(BlockList& list, IRBlock* old, IRBlock* replacement) {
  const auto found = std::find(list.begin(), list.end(), old);
  if (found != list.end()) *found = replacement;
}

IRBlock* FirstSimpleOr(const BlockList& list, BlockKind other) {
  const auto found =
      std::find_if(list.begin(), list.end(), [&](IRBlock* b) { return b->is(BlockKind::Simple, other); });
  return found == list.end() ? nullptr : *found;
}

template <class Test>
int CountIf(const IRBlock& block, Test test) {
  int count = 0;
  for (const IRInst* inst : block.instructions()) count += test(*inst);
  return count;
}

}  // namespace

IRBlock::IRBlock(FlowGraph& graph, BlockKind kind)
    : successors(graph.arena()),
      predecessors(graph.arena()),
      dominatorChildren(graph.arena()),
      dominanceFrontier(graph.arena()),
      graph_(&graph),
      id_(graph.blockCount_++),
      kind_(kind),
      start_(graph.newInst(Op::IR_ENTRY)),
      end_(graph.newInst(Op::IR_EXIT)) {
  start_->next_ = end_;
  end_->prev_ = start_;
  for (IRInst* marker : {start_, end_}) {
    marker->block_ = this;
    marker->flags.set(InstFlag::Live);
  }
}

const char* IRBlock::kindName() const {
  // Indexed by the value of the kind, so the names must stay in the order of the BlockKind
  // enumerators.
  constexpr const char* kNames[] = {
      "SIMPLE",           "ENTRY", "EXIT",     "IF_HEADER", "IF_FOOTER", "LOOP_HEADER", "LOOP_FOOTER",
      "POST_LOOP_FOOTER", "BREAK", "CONTINUE", "BARRIER",   "ANY",       "MIRROR"};
  if (const auto* header = as<IfHeaderBlock>(); header && header->isStatic()) return "IF_HEADER_S";
  if (const auto* footer = as<IfFooterBlock>(); footer && footer->header->isStatic()) return "IF_FOOTER_S";
  if (const auto* loop = as<LoopHeaderBlock>(); loop && loop->form == LoopForm::Repeat) return "REP_HEADER";
  return kNames[static_cast<size_t>(kind_)];
}

IRInst* IRBlock::firstNonPhi() const {
  // In a block without other instructions this stops at the end marker, which is still a valid
  // position for insertBefore.
  IRInst* inst = start_->next();
  while (inst->isPhi()) inst = inst->next();
  return inst;
}

void IRBlock::numberInstructions() const {
  uint64_t place = 0;
  for (IRInst* inst = start_; inst != end_; inst = inst->next_, place += kPlaceSpacing) inst->place_ = place;
  // The largest value leaves the whole remaining range free for appended instructions.
  end_->place_ = UINT64_MAX;
  placesKnown_ = true;
}

void IRBlock::place(IRInst* inst) const {
  const uint64_t low = inst->prev_->place_, high = inst->next_->place_;
  // Instructions inserted one by one, each in front of the one before, count as a run. The
  // exchange happens on every call, so an insertion elsewhere ends the run.
  const bool runInFront = inst->next_ == std::exchange(lastPlaced_, inst);
  // An append takes a full spacing, as numberInstructions would. Elsewhere the midpoint is used:
  // between 10 and 20 an instruction gets 15.
  if (inst->next_ == end_ && low < high - kPlaceSpacing) {
    inst->place_ = low + kPlaceSpacing;
  } else if (low < high && high - low > 1) {
    // A run in front of one instruction gives up only a little of the room to the next.
    inst->place_ = runInFront ? high - std::max<uint64_t>(1, (high - low) / kRunShare) : low + (high - low) / 2;
  } else if (placesKnown_) {
    // No whole number is left between the neighbours, as with 10 and 11, so some of them must
    // move.
    makeRoomFor(inst, runInFront);
  }
}

void IRBlock::spread(IRInst* first, const IRInst* end, uint64_t count, uint64_t low, uint64_t range) {
  // Dividing by count + 1 leaves a gap at both ends: three instructions over a range of 16 from 32
  // get 36, 40 and 44.
  const uint64_t gap = range / (count + 1);
  uint64_t place = low;
  for (IRInst* at = first; at != end; at = at->next_) at->place_ = place += gap;
}

void IRBlock::makeRoomFor(IRInst* inst, bool run) const {
  // The stretch is the instructions whose places lie in an aligned range of 2^bits places around inst's neighbour;
  // it is spread once it holds no more than (4/3)^bits of them, a density that falls as the range grows, and few
  // enough that each keeps some room to either side.
  IRInst* first = inst;
  IRInst* last = inst;
  uint64_t count = 1;
  double limit = 1;
  const uint64_t around = inst->prev_->place_;
  for (int bits = 1; bits < 63; ++bits) {
    limit *= 4.0 / 3.0;
    // For a neighbour at 37 and 3 bits, the range is 32 to 39.
    const uint64_t low = around & ~((uint64_t{1} << bits) - 1);
    const uint64_t high = low + ((uint64_t{1} << bits) - 1);
    // Each range contains the one before it, so `first`, `last` and `count` carry on from the
    // previous round and no instruction is counted twice. The markers are never included and keep
    // their places.
    for (; first->prev_ != start_ && first->prev_->place_ >= low; first = first->prev_) ++count;
    for (; last->next_ != end_ && last->next_->place_ <= high; last = last->next_) ++count;
    const uint64_t range = uint64_t{1} << bits;
    // With 4 bits the limit is about 3.16, so at most three instructions may share the 16 places.
    if (static_cast<double>(count) > limit || range / (count + 1) < kLeastSpreadGap) continue;
    // The bound guarantees a gap of at least 1 inside either quarter, so places stay distinct.
    // With a range of 64, the stretch in front gets the first 16 places and inst starts the last
    // 16.
    if (run && count + 1 <= range / 4) {
      // The run goes on in front of inst: the stretch before it takes the lowest quarter, inst and what follows the
      // highest, and the half between is left to the run.
      uint64_t before = 0;
      for (const IRInst* at = first; at != inst; at = at->next_) ++before;
      spread(first, inst, before, low, range / 4);
      spread(inst, last->next_, count - before, low + range - range / 4, range / 4);
    } else {
      spread(first, last->next_, count, low, range);
    }
    return;
  }
  // Even the widest range was too crowded. From here on place() no longer tries to make room,
  // until numberInstructions() numbers the whole block afresh.
  placesKnown_ = false;
}

void IRBlock::insertBefore(IRInst* position, IRInst* inst) {
  VEK_ASSERT(position->block() == this && position != start_);
  // Unlinking inst first would leave it to be linked next to itself, outside the list.
  if (position == inst) return;
  // A move leaves the users lists, and their order, alone.
  if (inst->linked_) {
    // Closes the gap at the old position, which may be in another block.
    inst->prev_->next_ = inst->next_;
    inst->next_->prev_ = inst->prev_;
  }
  inst->link(this, position);
}

void IRBlock::insertAfter(IRInst* position, IRInst* inst) {
  // If inst already follows position, insertBefore gets the same instruction twice and leaves it
  // there.
  if (position != inst) insertBefore(position->next(), inst);
}

int IRBlock::countMachineOps() const {
  return CountIf(*this, [](const IRInst& inst) { return inst.isAluOp() || inst.isFetchOrMemoryOp(); });
}

int IRBlock::countOrdinaryInsts() const {
  return CountIf(*this, [](const IRInst& inst) { return !inst.isPhi(); });
}

bool IRBlock::hasMemoryOrFetch() const {
  return CountIf(*this, [](const IRInst& inst) {
    return inst.isFetchOrMemoryOp() ||
           (inst.dest.file == RegFile::Memory && !inst.is(Op::IR_PHI_NODE, Op::KILLGE_UINT));
  });
}

bool IRBlock::hasTextureKill() const {
  return flags.any(BlockFlag::HasKill) ||
         CountIf(*this, [](const IRInst& inst) { return inst.is(Op::FETCHTEXTUREMAPKILL); });
}

// The value that a phi takes from predecessor i is its source i + 1.
int IRBlock::indexOfPredecessor(const IRBlock* block) const {
  const auto found = std::find(predecessors.begin(), predecessors.end(), block);
  return found == predecessors.end() ? -1 : static_cast<int>(found - predecessors.begin());
}

IRBlock* IRBlock::firstSimpleOrEntryPredecessor() const { return FirstSimpleOr(predecessors, BlockKind::Entry); }

IRBlock* IRBlock::firstSimpleOrExitSuccessor() const { return FirstSimpleOr(successors, BlockKind::Exit); }

// Changes this block's side only; the caller must update the predecessors of both blocks.
void IRBlock::replaceSuccessor(IRBlock* old, IRBlock* replacement) {
  ReplaceIn(successors, old, replacement);
  graph_->invalidateOrders();
}

void IRBlock::replacePredecessor(IRBlock* old, IRBlock* replacement) { ReplaceIn(predecessors, old, replacement); }

// Turns this -> succ into this -> middle -> succ. Middle takes over the old index on both sides,
// so the phis of succ keep their sources unchanged.
void IRBlock::splitEdge(IRBlock* succ, IRBlock* middle) {
  replaceSuccessor(succ, middle);
  succ->replacePredecessor(this, middle);
  middle->successors.push_back(succ);
  middle->predecessors.push_back(this);
}

void IRBlock::redirectPredecessor(IRBlock* old, IRBlock* replacement) {
  replacePredecessor(old, replacement);
  std::erase(old->successors, this);
  if (!Contains(replacement->successors, this)) replacement->successors.push_back(this);
  graph_->invalidateOrders();
}

void IRBlock::redirectSuccessor(IRBlock* old, IRBlock* replacement) {
  // Replacing first keeps the successor's position. RemoveFlowEdge then finds `old` gone from the
  // successors and only drops the predecessor entry with its phi sources.
  replaceSuccessor(old, replacement);
  RemoveFlowEdge(this, old);
  if (!Contains(replacement->predecessors, this)) replacement->predecessors.push_back(this);
}

void IRBlock::bypass(IRBlock* pred, IRBlock* succ) {
  pred->replaceSuccessor(this, succ);
  succ->replacePredecessor(this, pred);
  std::erase(predecessors, pred);
  std::erase(successors, succ);
}

void IRBlock::removeBetween(IRBlock* pred, IRBlock* succ) {
  if (succ->immediateDominator == this) succ->immediateDominator = immediateDominator;
  // Must come before the removal: once succ lists pred instead of this block, removeFromFlowGraph
  // cannot take a source away from succ's phis.
  bypass(pred, succ);
  removeFromFlowGraph();
}

// Edges go first, which also trims the phis of the successors. Instructions are then unlinked from
// the back until only the two markers remain.
void IRBlock::removeFromFlowGraph() {
  while (!successors.empty()) RemoveFlowEdge(this, successors.back());
  while (!predecessors.empty()) RemoveFlowEdge(predecessors.back(), this);
  while (end_->prev() != start_) end_->prev()->unlink();
  graph_->unlinkBlock(this);
}

// A block counts as its own ancestor, and a null `other` gives false.
bool IRBlock::isSameOrAncestorOf(const IRBlock* other) const {
  while (other && other != this) other = other->immediateDominator;
  return other != nullptr;
}

IRBlock* IRBlock::commonAncestor(IRBlock* other) {
  // A fresh epoch marks this block and its dominators without clearing old marks; the first marked
  // block on the way up from `other` is the nearest common one. Chains D, B, A and E, C, A meet at
  // A. The result is null if they never meet.
  const uint32_t epoch = graph_->newWalkEpoch();
  for (IRBlock* block = this; block; block = block->immediateDominator) block->visitMark = epoch;
  while (other && other->visitMark != epoch) other = other->immediateDominator;
  return other;
}

IRBlock* IRBlock::findEnclosingBlock() const {
  IRBlock* header = FindEnclosingHeader(const_cast<IRBlock*>(this));
  return header && header->is(BlockKind::IfHeader, BlockKind::LoopHeader) ? header : nullptr;
}

bool HasFlowEdge(const IRBlock* from, const IRBlock* to) { return Contains(to->predecessors, from); }

void AddFlowEdge(IRBlock* from, IRBlock* to) {
  // A repeated edge is ignored, as a second predecessor entry would upset the phi numbering.
  if (HasFlowEdge(from, to)) return;
  from->successors.push_back(to);
  to->predecessors.push_back(from);
  from->graph().invalidateOrders();
}

void RemoveFlowEdge(IRBlock* from, IRBlock* to) {
  std::erase(from->successors, to);
  from->graph().invalidateOrders();
  const int index = to->indexOfPredecessor(from);
  // Reached when only the successor side was recorded; there is then no phi source to remove.
  if (index < 0) return;
  to->predecessors.erase(to->predecessors.begin() + index);
  for (IRInst* phi : to->phis()) phi->removeSource(index + 1);
}

// Puts `replacement` where the region from `first` to `last` stood. The neighbours' entries are
// replaced in place, so phis behind the region stay matched.
void TransferFlowEdges(IRBlock* first, IRBlock* last, IRBlock* replacement) {
  for (IRBlock* pred : first->predecessors) {
    replacement->predecessors.push_back(pred);
    pred->replaceSuccessor(first, replacement);
  }
  for (IRBlock* succ : last->successors) {
    replacement->successors.push_back(succ);
    succ->replacePredecessor(last, replacement);
  }
  // Cleared directly, since the neighbours no longer name these blocks and RemoveFlowEdge has
  // nothing left to undo there.
  first->predecessors.clear();
  last->successors.clear();
}

}  // namespace vek::sc
