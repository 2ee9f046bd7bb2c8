#pragma once

#include <cstddef>

#include "sc/arena.h"

namespace vek::sc {

class IRInst;

/// The instructions that write a register, in the order that they were linked. Each instruction knows its place in
/// the list, so that removing it neither searches nor moves the others: its place is cleared, and the list closes its
/// gaps once they outnumber the entries. A register written thousands of times then costs the same for each write.
class DefinitionList {
 public:
  explicit DefinitionList(CompilerArena& arena) : entries_(arena) {}

  void add(IRInst* inst);
  void remove(IRInst* inst);

  /// In order, without gaps.
  const ArenaVector<IRInst*>& all() const {
    if (gaps_ != 0) close();
    return entries_;
  }
  /// Null when there is none.
  IRInst* front() const;

 private:
  void close() const;

  mutable ArenaVector<IRInst*> entries_;  ///< Null where an instruction has left.
  mutable size_t gaps_ = 0;
  mutable size_t first_ = 0;  ///< Every entry before it is a gap.
};

}  // namespace vek::sc
