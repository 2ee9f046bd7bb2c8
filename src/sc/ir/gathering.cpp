#include "sc/ir/gathering.h"

#include <cstddef>
#include <new>
#include <unordered_set>
#include <utility>
#include <vector>

#include "sc/ir/flow_graph.h"

namespace vek::sc {
namespace {

/// Below this many removed instructions what a program's walks read stays in the caches, scattered or not.
constexpr int kLeastDropped = 4096;

/// The records of the arithmetic are held only by their neighbours, their users' operands and their operands' entries:
/// no register, pool or output record names them, and of the regions and tables only those listed as held.
bool MayMove(const IRInst& inst) {
  using enum Category;
  switch (inst.category()) {
    case Unary:
    case Binary:
    case Ternary:
    case EightSource:
    case Nullary:
    case Move:
    case UnaryPresub:
    case BinaryPresub: break;
    default: return false;
  }
  constexpr Flags<InstFlag> kHeld = InstFlag::Root | InstFlag::Pinned | InstFlag::Keep | InstFlag::SideEffect;
  return !inst.destRegister() && !inst.has(kHeld);
}

}  // namespace

/// What the blocks that compute a quad's derivatives list of what they read and leave, the last of the declarations and
/// what a register reads before any write.
std::unordered_set<const IRInst*> OperandGathering::HeldElsewhere(const FlowGraph& graph) {
  std::unordered_set<const IRInst*> held{graph.entry()->lastDeclaration_, graph.registers.defaultDefinition_};
  for (IRBlock* block : graph.blocks()) {
    if (const AnyBlock* any = block->as<AnyBlock>()) {
      held.insert(any->liveIn.begin(), any->liveIn.end());
      held.insert(any->liveOut.begin(), any->liveOut.end());
    }
  }
  return held;
}

void OperandGathering::afterPass(FlowGraph& graph) {
  const int dropped = graph.droppedCount() - droppedBefore_;
  if (dropped < kLeastDropped || static_cast<size_t>(dropped) < gathered_ / 4) return;
  gathered_ = Gather(graph);
  droppedBefore_ = graph.droppedCount();
}

size_t OperandGathering::Gather(FlowGraph& graph) {
  // Entries given back since would be handed out among the old ones.
  graph.uses_.forgetSpares();
  std::vector<IRInst*> insts;
  graph.forEachInstruction([&](IRInst* inst) { insts.push_back(inst); });
  CompilerArena& arena = graph.arena();
  CompilerArena& records = graph.context().instArena();
  // Until the phis are replaced by copies nothing but the graph's own links holds an arithmetic record.
  const bool moveRecords = graph.form == GraphForm::Ssa && graph.vertexCopies.outputs.empty();
  const std::unordered_set<const IRInst*> held =
      moveRecords ? HeldElsewhere(graph) : std::unordered_set<const IRInst*>{};
  // The old memory is out of the caches, but where each next record, operand list and users list lies is known a few
  // instructions ahead. Operands find their moved entries in a second walk, so that no user's record is read for them.
  constexpr size_t kRecordsAhead = 16, kListsAhead = 8;
  const auto followAll = [&] {
    for (size_t n = 0; n < insts.size(); ++n) {
      if (n + kListsAhead < insts.size()) {
        for (const IRInst::Slot& slot : insts[n + kListsAhead]->sources_) __builtin_prefetch(slot.defUse);
      }
      followMovedUsers(*insts[n], arena);
    }
  };
  try {
    for (size_t n = 0; n < insts.size(); ++n) {
      if (n + kRecordsAhead < insts.size()) {
        __builtin_prefetch(insts[n + kRecordsAhead]);
        __builtin_prefetch(reinterpret_cast<const std::byte*>(insts[n + kRecordsAhead]) + 64);
      }
      if (n + kListsAhead < insts.size()) {
        __builtin_prefetch(insts[n + kListsAhead]->sources_.data());
        __builtin_prefetch(insts[n + kListsAhead]->users_.first());
      }
      if (moveRecords && MayMove(*insts[n]) && !held.contains(insts[n])) insts[n] = moveRecord(*insts[n], records);
      moveOperandsAndUsers(*insts[n], arena);
    }
  } catch (...) {
    // Memory ran out part way: what has moved is whole once its operands follow it.
    followAll();
    throw;
  }
  followAll();
  return insts.size();
}

IRInst* OperandGathering::moveRecord(IRInst& inst, CompilerArena& records) {
  auto* moved = new (records.allocateFresh(sizeof(IRInst), alignof(IRInst))) IRInst(std::move(inst));
  moved->prev_->next_ = moved;
  moved->next_->prev_ = moved;
  for (IRInst::Slot& slot : moved->sources_) {
    for (Use* use : {slot.defUse, slot.regUse}) {
      // An entry that has moved already is found through its old one until the operands follow it.
      if (use) (use->user ? use : use->prev)->user = moved;
    }
  }
  for (const Use* use = moved->users_.first(); use; use = use->next) {
    for (IRInst::Slot& slot : use->user->sources_) {
      if (slot.defUse == use) slot.def_ = moved;
    }
  }
  // Nothing may read the old record; it serves a new instruction after the next pass, and so does the room kept
  // behind it for a copy.
  auto* old = reinterpret_cast<std::byte*>(&inst);
  records.discard(old, sizeof(IRInst));
  records.recycleLater(old, sizeof(IRInst), true);
  if (std::exchange(moved->roomBehind_, false)) records.recycleLater(old + sizeof(IRInst), sizeof(IRInst), true);
  return moved;
}

void OperandGathering::moveOperandsAndUsers(IRInst& inst, CompilerArena& arena) {
  using Slot = IRInst::Slot;
  if (!inst.sources_.empty()) {
    ArenaVector<Slot> fresh(arena);
    fresh.reserve(inst.sources_.size());
    fresh.insert(fresh.end(), inst.sources_.begin(), inst.sources_.end());
    inst.sources_.swap(fresh);
    arena.discard(fresh.data(), fresh.capacity() * sizeof(Slot));
  }
  for (Slot& slot : inst.sources_) {
    if (!slot.regUse) continue;
    Use* fresh = arena.make<Use>();
    slot.reg()->users_.move(slot.regUse, fresh);
    arena.discard(std::exchange(slot.regUse, fresh), sizeof(Use));
  }
  // An old entry keeps no user, and where it went in place of its link to the one before.
  inst.users_.moveEntries(arena, [](Use* from, Use* to) {
    from->user = nullptr;
    from->prev = to;
  });
}

void OperandGathering::followMovedUsers(IRInst& inst, CompilerArena& arena) {
  for (IRInst::Slot& slot : inst.sources_) {
    Use* old = slot.defUse;
    // The entries of a definition that is in no block stay where they are.
    if (!old || old->user) continue;
    slot.defUse = old->prev;
    arena.discard(old, sizeof(Use));
  }
}

}  // namespace vek::sc
