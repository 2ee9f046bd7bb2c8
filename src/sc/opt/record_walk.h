#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "sc/ir/block.h"
#include "sc/ir/instruction.h"

/// Visiting a pass's own list of instructions while the memory brings in those a few places on. A long program's
/// records and operand lists are more than the caches hold, and a visit that waits for each in turn spends most of
/// its time waiting; the records of the list are known in advance, so their loads can overlap.
namespace vek::sc {

/// The first two lines of the record hold what a walk reads, its operation, flags, destination and operand list; the
/// third its link to the one before, which taking it out of its block changes.
inline void PrefetchRecord(const IRInst& inst) {
  __builtin_prefetch(&inst);
  __builtin_prefetch(reinterpret_cast<const std::byte*>(&inst) + 64);
  __builtin_prefetch(reinterpret_cast<const std::byte*>(&inst) + 128);
}

/// Asked for later than the record, which says where the operands lie.
inline void PrefetchOperands(const IRInst& inst) { __builtin_prefetch(inst.sources().data()); }

/// What the head of a record holds, as the record lays it out: the operation, flags, destination, channel sets, id
/// and walk mark, and the place in the list.
inline void PrefetchHead(const IRInst& inst) {
  __builtin_prefetch(&inst);
  __builtin_prefetch(reinterpret_cast<const std::byte*>(&inst) + 63);
}

/// The second 64 bytes of the record: the operand vector, which says where the operands lie, and the users list.
inline void PrefetchOperandVector(const IRInst& inst) {
  __builtin_prefetch(reinterpret_cast<const std::byte*>(&inst) + 64);
  __builtin_prefetch(reinterpret_cast<const std::byte*>(&inst) + 127);
}

/// The third 64 bytes, which hold the link to the one before.
inline void PrefetchLinkBack(const IRInst& inst) {
  __builtin_prefetch(reinterpret_cast<const std::byte*>(&inst) + 128);
  __builtin_prefetch(reinterpret_cast<const std::byte*>(&inst) + 191);
}

/// Where the records lie one after another in the order of the list, as gathering lays them out, the one that a walk
/// along the list comes to some steps on lies as many records further on in memory: asked for there, its first two
/// lines come in while the walk waits on the steps before. A walk that follows the list alone waits at every step for
/// the record it comes to. A wrong guess costs two lines that no one reads.
inline void PrefetchAheadInMemory(const IRInst& inst) {
  constexpr uintptr_t kAhead = 16 * sizeof(IRInst);
  const uintptr_t at = reinterpret_cast<uintptr_t>(&inst) + kAhead;
  __builtin_prefetch(reinterpret_cast<const void*>(at));
  __builtin_prefetch(reinterpret_cast<const void*>(at + 64));
}

/// For a visit that reads only the heads.
inline constexpr auto kHeadsOnly = [](const IRInst&) { return false; };

namespace detail {

template <class Visit>
void VisitAt(std::span<IRInst* const> insts, size_t place, Visit& visit) {
  if constexpr (std::is_invocable_v<Visit&, IRInst&, size_t>) {
    visit(*insts[place], place);
  } else {
    visit(*insts[place]);
  }
}

}  // namespace detail

/// Calls `visit(IRInst&)`, or `visit(IRInst&, n)` with its place in the list, for each of `insts` in order, or from
/// the last to the first when `Backwards`. The visit may change the instructions but not the list.
template <bool Backwards = false, class Visit>
void VisitPrefetched(std::span<IRInst* const> insts, Visit&& visit) {
  constexpr size_t kRecordsAhead = 16, kOperandsAhead = 8;
  const size_t count = insts.size();
  const auto place = [&](size_t n) { return Backwards ? count - 1 - n : n; };
  for (size_t n = 0; n < count; ++n) {
    if (n + kRecordsAhead < count) PrefetchRecord(*insts[place(n + kRecordsAhead)]);
    if (n + kOperandsAhead < count) PrefetchOperands(*insts[place(n + kOperandsAhead)]);
    detail::VisitAt(insts, place(n), visit);
  }
}

/// The same for a visit that reads no more than the head of some records: `readsOperands(inst)`, asked once the head
/// is in, tells those whose operands it reads too. Each record asked for takes one of the few loads that the
/// processor keeps in flight, so asking for less of each lets more records come in at once.
template <bool Backwards = false, class Visit, class ReadsOperands>
void VisitPrefetched(std::span<IRInst* const> insts, Visit&& visit, ReadsOperands&& readsOperands) {
  constexpr size_t kHeadsAhead = 16, kVectorsAhead = 8, kOperandsAhead = 4;
  const size_t count = insts.size();
  const auto place = [&](size_t n) { return Backwards ? count - 1 - n : n; };
  for (size_t n = 0; n < count; ++n) {
    if (n + kHeadsAhead < count) PrefetchHead(*insts[place(n + kHeadsAhead)]);
    if (n + kVectorsAhead < count) {
      const IRInst& ahead = *insts[place(n + kVectorsAhead)];
      if (readsOperands(ahead)) PrefetchOperandVector(ahead);
    }
    if (n + kOperandsAhead < count) {
      const IRInst& ahead = *insts[place(n + kOperandsAhead)];
      if (readsOperands(ahead)) PrefetchOperands(ahead);
    }
    detail::VisitAt(insts, place(n), visit);
  }
}

/// Takes each of `insts` out for good, in order. Taking one out writes to its neighbours in the list, to the entries
/// of its operands among the users of what they read, to the neighbours of those entries and to the count of each
/// users list; each is asked for a few removals ahead, once what leads to it is in.
inline void RemovePrefetched(std::span<IRInst* const> insts) {
  constexpr size_t kRecordsAhead = 16, kNeighboursAhead = 8, kEntriesAhead = 4, kEntryNeighboursAhead = 2;
  const size_t count = insts.size();
  for (size_t n = 0; n < count; ++n) {
    if (n + kRecordsAhead < count) PrefetchRecord(*insts[n + kRecordsAhead]);
    if (n + kNeighboursAhead < count) {
      const IRInst& ahead = *insts[n + kNeighboursAhead];
      PrefetchOperands(ahead);
      PrefetchHead(*ahead.prev());
      PrefetchLinkBack(*ahead.next());
    }
    if (n + kEntriesAhead < count) {
      for (const auto& slot : insts[n + kEntriesAhead]->sources()) {
        if (slot.defUse) __builtin_prefetch(slot.defUse);
        if (slot.def()) PrefetchOperandVector(*slot.def());
      }
    }
    if (n + kEntryNeighboursAhead < count) {
      for (const auto& slot : insts[n + kEntryNeighboursAhead]->sources()) {
        if (!slot.defUse) continue;
        if (slot.defUse->prev) __builtin_prefetch(slot.defUse->prev);
        if (slot.defUse->next) __builtin_prefetch(slot.defUse->next);
      }
    }
    insts[n]->remove();
  }
}

/// Runs some records ahead of a walk along a block's list, asking memory for each record and, once it has come, for
/// its operands. Each record says where the next one lies, so a walk that waits for each in turn waits for all of
/// them; the cursor ahead waits for one record at a time, while the loads of the walk behind it overlap. `step` once
/// for each instruction that the walk visits; the walk must not change the list.
class ListRunAhead {
 public:
  explicit ListRunAhead(const IRBlock& block, int distance = 16) : at_(block.startMarker()), end_(block.endMarker()) {
    for (int i = 0; i < distance; ++i) step();
  }

  void step() {
    if (at_ == end_) return;
    PrefetchOperands(*at_);
    at_ = at_->next();
    PrefetchRecord(*at_);
  }

 private:
  const IRInst* at_;
  const IRInst* end_;
};

/// Lists a block's instructions from the last to the first, for records that rewrites have left out of the order of
/// the list. Each step along the list waits for the record that it steps to, which the processor cannot guess from
/// where the last one lay; so the list is followed from both of its ends at once, the two walks meeting in the middle,
/// and the two waits overlap.
inline void ListFromBothEnds(const IRBlock& block, std::vector<IRInst*>& insts) {
  insts.clear();
  std::vector<IRInst*> fromStart;
  IRInst* front = block.startMarker()->next();
  IRInst* back = block.endMarker()->prev();
  while (front != block.endMarker()) {
    insts.push_back(back);
    if (back == front) break;
    back = back->prev();
    fromStart.push_back(front);
    if (front == back) break;
    front = front->next();
  }
  insts.insert(insts.end(), fromStart.rbegin(), fromStart.rend());
}

}  // namespace vek::sc
