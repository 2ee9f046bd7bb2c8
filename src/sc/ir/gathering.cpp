#include "sc/ir/gathering.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

#include "sc/ir/flow_graph.h"

namespace vek::sc {
namespace {

/// Below this many removed instructions what a program's walks read stays in the caches, scattered or not.
constexpr int kLeastDropped = 4096;
/// From this many users on, a definition's entries are moved with its users.
constexpr int kWidelyRead = 16;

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

/// Hands out the instructions in the order of the blocks' lists, as `FlowGraph::forEachInstruction` visits them, one at
/// a time, so that the program is listed only as far ahead as the records are asked for.
class ProgramCursor {
 public:
  explicit ProgramCursor(const FlowGraph& graph) : blocks_(graph.blocks().begin()), blocksEnd_(graph.blocks().end()) {
    enterBlock();
  }

  IRInst* next() {
    while (blocks_ != blocksEnd_) {
      if (insts_ != instsEnd_) {
        IRInst* inst = *insts_;
        streamAhead(inst);
        ++insts_;
        return inst;
      }
      ++blocks_;
      enterBlock();
    }
    return nullptr;
  }

 private:
  void enterBlock() {
    if (blocks_ == blocksEnd_) return;
    const InstRange range = (*blocks_)->instructions();
    insts_ = range.begin();
    instsEnd_ = range.end();
  }

  /// Each step along the list waits for the record that it reaches, yet the records mostly lie one after another in
  /// memory, in the order of the list with gaps where others were dropped: the memory a few records past the latest is
  /// fetched ahead, and a step far away starts that anew.
  void streamAhead(const IRInst* inst) {
    constexpr uintptr_t kAhead = 8 * sizeof(IRInst), kLine = 64;
    const uintptr_t to = reinterpret_cast<uintptr_t>(inst) + kAhead + sizeof(IRInst);
    if (to <= streamed_ ? streamed_ - to > kAhead : to - streamed_ > kAhead) streamed_ = to - sizeof(IRInst);
    for (; streamed_ < to; streamed_ += kLine) __builtin_prefetch(reinterpret_cast<const void*>(streamed_));
  }

  BlockRange::Iterator blocks_, blocksEnd_;
  InstRange::Iterator insts_{nullptr, nullptr}, instsEnd_{nullptr, nullptr};
  /// How far the memory ahead of the list has been fetched.
  uintptr_t streamed_ = 0;
};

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
  CompilerArena& arena = graph.arena();
  CompilerArena& records = graph.context().instArena();
  // Until the phis are replaced by copies nothing but the graph's own links holds an arithmetic record.
  const bool moveRecords = graph.form == GraphForm::Ssa && graph.vertexCopies.outputs.empty();
  const std::unordered_set<const IRInst*> held =
      moveRecords ? HeldElsewhere(graph) : std::unordered_set<const IRInst*>{};
  const auto moves = [&](const IRInst& inst) { return moveRecords && MayMove(inst) && !held.contains(&inst); };
  // The old memory is out of the caches, but where each next record, operand list and users list lies is known a few
  // instructions ahead, so the program is listed that far ahead of where it is moved. Each operand then finds its moved
  // entry and definition from the entry itself, so that no user's record is read for them; one whose definition comes
  // later in the program waits for the end.
  constexpr size_t kRecordsAhead = 16, kListsAhead = 8;
  ProgramCursor cursor(graph);
  std::vector<IRInst*> insts;
  std::vector<const IRInst*> widelyRead;
  std::vector<std::pair<IRInst*, size_t>> waiting;
  size_t decided = 0;
  const auto listAhead = [&](size_t n) {
    while (insts.size() <= n + kRecordsAhead) {
      IRInst* inst = cursor.next();
      if (!inst) break;
      insts.push_back(inst);
    }
    // Whether a definition's entries move with its readers is settled before any of those after it moves.
    for (; decided < std::min(n + kListsAhead + 1, insts.size()); ++decided) {
      const IRInst* inst = insts[decided];
      if (inst->users_.size() < kWidelyRead || moves(*inst)) continue;
      widelyRead.insert(std::upper_bound(widelyRead.begin(), widelyRead.end(), inst), inst);
    }
  };
  try {
    for (size_t n = 0;; ++n) {
      listAhead(n);
      if (n == insts.size()) break;
      if (n + kRecordsAhead < insts.size()) {
        const auto* ahead = reinterpret_cast<const std::byte*>(insts[n + kRecordsAhead]);
        for (size_t line = 0; line < sizeof(IRInst); line += 64) __builtin_prefetch(ahead + line);
      }
      if (n + kListsAhead < insts.size()) {
        const IRInst& ahead = *insts[n + kListsAhead];
        const auto* list = reinterpret_cast<const std::byte*>(ahead.sources_.data());
        for (size_t line = 0; line < ahead.sources_.size() * sizeof(IRInst::Slot); line += 64) {
          __builtin_prefetch(list + line);
        }
        __builtin_prefetch(ahead.users_.first());
      }
      if (n + kListsAhead / 2 < insts.size()) {
        const IRInst& ahead = *insts[n + kListsAhead / 2];
        for (const IRInst::Slot& slot : ahead.sources_) __builtin_prefetch(slot.defUse);
        // The second of a users list once the first has come.
        if (const Use* first = ahead.users_.first()) __builtin_prefetch(first->next);
      }
      if (n + kListsAhead / 4 < insts.size()) {
        // An entry that moves with its reader is linked in between its neighbours in the definition's list, and the
        // next of them, a later reader's, has not moved yet. An entry that has moved keeps no next.
        for (const IRInst::Slot& slot : insts[n + kListsAhead / 4]->sources_) {
          if (slot.defUse) __builtin_prefetch(slot.defUse->next, 1);
        }
      }
      moveInstruction(insts[n], moves(*insts[n]), widelyRead, records, arena);
      IRInst& inst = *insts[n];
      for (size_t i = 0; i < inst.sources_.size(); ++i) {
        const IRInst::Slot& slot = inst.sources_[i];
        if (slot.defUse && !followMovedEntry(inst, i, arena) &&
            !std::binary_search(widelyRead.begin(), widelyRead.end(), slot.def_)) {
          waiting.emplace_back(&inst, i);
        }
      }
    }
  } catch (...) {
    // Memory ran out part way: what has moved is whole once every operand follows it.
    while (IRInst* inst = cursor.next()) insts.push_back(inst);
    for (IRInst* inst : insts) {
      for (size_t i = 0; i < inst->sources_.size(); ++i) followMovedEntry(*inst, i, arena);
    }
    throw;
  }
  for (const auto& [inst, i] : waiting) followMovedEntry(*inst, i, arena);
  return insts.size();
}

void OperandGathering::moveInstruction(IRInst*& place, bool moveRecord, std::span<const IRInst* const> widelyRead,
                                       CompilerArena& records, CompilerArena& arena) {
  using Slot = IRInst::Slot;
  IRInst& inst = *place;
  const auto readsWidely = [&](const Slot& slot) {
    return slot.defUse && std::binary_search(widelyRead.begin(), widelyRead.end(), slot.def_);
  };
  // All the memory is taken first, so that running out of it leaves this instruction as it was.
  void* record = moveRecord ? records.allocateFresh(sizeof(IRInst), alignof(IRInst)) : nullptr;
  ArenaVector<Slot> operands(arena);
  operands.reserve(inst.sources_.size());
  const bool ownEntries = !std::binary_search(widelyRead.begin(), widelyRead.end(), &inst);
  size_t entryCount = ownEntries ? static_cast<size_t>(inst.users_.size()) : 0;
  for (const Slot& slot : inst.sources_) entryCount += (slot.regUse != nullptr) + readsWidely(slot);
  Use* entries = entryCount ? static_cast<Use*>(arena.allocate(entryCount * sizeof(Use), alignof(Use))) : nullptr;

  IRInst* moved = &inst;
  if (record) {
    moved = new (record) IRInst(std::move(inst));
    moved->prev_->next_ = moved;
    moved->next_->prev_ = moved;
    // Nothing may read the old record; it serves a new instruction after the next pass, and so does the room kept
    // behind it for a copy. The users of the record and its operands' entries are pointed here in the second walk.
    auto* old = reinterpret_cast<std::byte*>(&inst);
    records.discard(old, sizeof(IRInst));
    records.recycleLater(old, sizeof(IRInst), true);
    if (std::exchange(moved->roomBehind_, false)) records.recycleLater(old + sizeof(IRInst), sizeof(IRInst), true);
    place = moved;
  }
  if (!moved->sources_.empty()) {
    operands.insert(operands.end(), moved->sources_.begin(), moved->sources_.end());
    moved->sources_.swap(operands);
    arena.discard(operands.data(), operands.capacity() * sizeof(Slot));
  }
  // The entries of a register, and of a definition that many read, move with their users: their lists would be one
  // long chase through memory, and they run along the program anyway. Such a definition stays where it is.
  const auto moveOwnEntry = [&](Use*& entry, UseList& list) {
    Use* fresh = new (entries++) Use;
    list.move(entry, fresh);
    fresh->user = moved;
    arena.discard(std::exchange(entry, fresh), sizeof(Use));
  };
  for (Slot& slot : moved->sources_) {
    if (readsWidely(slot)) moveOwnEntry(slot.defUse, slot.def_->users_);
    if (slot.regUse) moveOwnEntry(slot.regUse, slot.reg()->users_);
  }
  // An old entry is marked with a stamp that no list gives and keeps where it went and the definition, so that the
  // user's operand follows both in the second walk without reading this record.
  if (ownEntries) {
    moved->users_.moveEntries(
        entries, [moved](Use* from, Use* to) { *from = Use{.user = moved, .prev = to, .next = nullptr, .stamp = 0}; });
  }
}

bool OperandGathering::followMovedEntry(IRInst& inst, size_t i, CompilerArena& arena) {
  IRInst::Slot& slot = inst.sources_[i];
  Use* use = slot.defUse;
  if (!use) return false;
  const bool moved = use->stamp == 0;
  if (moved) {
    slot.def_ = use->user;
    slot.defUse = use->prev;
    arena.discard(use, sizeof(Use));
  }
  slot.defUse->user = &inst;
  return moved;
}

}  // namespace vek::sc
