#pragma once

#include <cstddef>
#include <span>
#include <type_traits>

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
    if constexpr (std::is_invocable_v<Visit&, IRInst&, size_t>) {
      visit(*insts[place(n)], place(n));
    } else {
      visit(*insts[place(n)]);
    }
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

}  // namespace vek::sc
