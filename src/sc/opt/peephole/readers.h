#pragma once

#include <cstdint>
#include <vector>

#include "sc/ir/instruction.h"

namespace vek::sc {

/// The readers of a value in the order of its list, once for each operand that reads it. The entries of a list that
/// much of a long program reads lie all over its memory, and each step along it waits for the one before: the list is
/// walked from both ends at once, so that the two waits overlap.
inline std::vector<IRInst*> ReadersInOrder(const IRInst& value) {
  const UseList& users = value.users();
  std::vector<IRInst*> readers(static_cast<size_t>(users.size()));
  const Use* head = users.first();
  const Use* tail = users.last();
  for (size_t front = 0, back = readers.size(); front < back;) {
    readers[front++] = head->user;
    head = head->next;
    if (front == back) break;
    readers[--back] = tail->user;
    tail = tail->prev;
  }
  return readers;
}

/// The same, with the place of each entry in the list beside it (`IRInst::sourceUseStamp`), which tells the first
/// entry of a reader that reads the value more than once.
inline std::vector<IRInst*> ReadersInOrder(const IRInst& value, std::vector<uint64_t>& stamps) {
  const UseList& users = value.users();
  std::vector<IRInst*> readers(static_cast<size_t>(users.size()));
  stamps.resize(readers.size());
  const Use* head = users.first();
  const Use* tail = users.last();
  for (size_t front = 0, back = readers.size(); front < back;) {
    stamps[front] = head->stamp;
    readers[front++] = head->user;
    head = head->next;
    if (front == back) break;
    stamps[--back] = tail->stamp;
    readers[back] = tail->user;
    tail = tail->prev;
  }
  return readers;
}

}  // namespace vek::sc
