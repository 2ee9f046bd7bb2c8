#pragma once

#include <cstdint>
#include <vector>

#include "sc/ir/instruction.h"

namespace vek::sc {

/// A widely read value's entries lie in memory mostly in the order of its list, made with their readers or moved with
/// them by gathering, each a few hundred bytes on from the one before, which nothing tells until the step before it is
/// read. A walk along the list from either end asks for the lines some way on in its direction, a few at each step,
/// before it knows the entries there. A line that holds none costs a load that no one reads.
class EntriesAhead {
 public:
  /// Once for each entry that the walk comes to; `Up` for a walk from the first entry.
  template <bool Up>
  void step(const Use* at) {
    const uintptr_t from = reinterpret_cast<uintptr_t>(at) & ~(kLine - 1);
    if constexpr (Up) {
      if (at_ < from || at_ > from + 2 * kAhead) at_ = from;
      if (at_ < from + kAhead) {
        for (uintptr_t n = 1; n <= kLinesAStep; ++n) __builtin_prefetch(reinterpret_cast<const void*>(at_ + n * kLine));
        at_ += kLinesAStep * kLine;
      }
    } else {
      if (at_ > from || at_ + 2 * kAhead < from) at_ = from;
      if (at_ + kAhead > from) {
        for (uintptr_t n = 1; n <= kLinesAStep; ++n) __builtin_prefetch(reinterpret_cast<const void*>(at_ - n * kLine));
        at_ -= kLinesAStep * kLine;
      }
    }
  }

 private:
  static constexpr uintptr_t kLine = 64, kAhead = 2048, kLinesAStep = 6;
  uintptr_t at_ = 0;
};

/// The walk behind `ReadersInOrder`: the list is walked from both ends at once, and `stamps`, with `Stamped`, takes
/// the place of each entry in the list beside its reader.
template <bool Stamped>
std::vector<IRInst*> WalkReadersFromBothEnds(const IRInst& value, std::vector<uint64_t>* stamps) {
  const UseList& users = value.users();
  std::vector<IRInst*> readers(static_cast<size_t>(users.size()));
  if constexpr (Stamped) stamps->resize(readers.size());
  const Use* head = users.first();
  const Use* tail = users.last();
  EntriesAhead up, down;
  for (size_t front = 0, back = readers.size(); front < back;) {
    up.step<true>(head);
    down.step<false>(tail);
    if constexpr (Stamped) (*stamps)[front] = head->stamp;
    readers[front++] = head->user;
    head = head->next;
    if (front == back) break;
    if constexpr (Stamped) (*stamps)[back - 1] = tail->stamp;
    readers[--back] = tail->user;
    tail = tail->prev;
  }
  return readers;
}

/// The readers of a value in the order of its list, once for each operand that reads it. The entries of a list that
/// much of a long program reads lie all over its memory, and each step along it waits for the one before: the list is
/// walked from both ends at once, so that the two waits overlap.
inline std::vector<IRInst*> ReadersInOrder(const IRInst& value) {
  return WalkReadersFromBothEnds<false>(value, nullptr);
}

/// The same, with the place of each entry in the list beside it (`IRInst::sourceUseStamp`), which tells the first
/// entry of a reader that reads the value more than once.
inline std::vector<IRInst*> ReadersInOrder(const IRInst& value, std::vector<uint64_t>& stamps) {
  return WalkReadersFromBothEnds<true>(value, &stamps);
}

}  // namespace vek::sc
