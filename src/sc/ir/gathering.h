#pragma once

#include <cstddef>
#include <span>
#include <unordered_set>

namespace vek::sc {

class CompilerArena;
class FlowGraph;
class IRInst;

/// Keeps what a walk over the program reads of each instruction's operands and users beside what it read of the one
/// before. Operand lists and users entries stay where they were made, among those of instructions removed since, so
/// once the passes have removed much of a long program they lie spread over many times the memory that the rest needs,
/// and a walk waits on memory at each step. Gathering copies them, in the order of the program, into fresh memory, and
/// with them the records of the arithmetic, which only the instructions' own links hold.
class OperandGathering {
 public:
  /// Between passes: gathers once enough instructions have been removed since the last time.
  void afterPass(FlowGraph& graph);
  /// Each instruction's operand list, then the entries of its register operands among the register's users, then the
  /// entries of its own users, in the order of the blocks' lists. Gives the number of instructions.
  static size_t Gather(FlowGraph& graph);

 private:
  static std::unordered_set<const IRInst*> HeldElsewhere(const FlowGraph& graph);
  /// Copies the operand list, the register operands' entries and the users' entries, and the record if asked, which
  /// `place` then names.
  static void moveInstruction(IRInst*& place, bool moveRecord, std::span<const IRInst* const> widelyRead,
                              CompilerArena& records, CompilerArena& arena);
  /// Points operand `i` (from 0) at its entry and definition if both moved, and tells whether they did; the entry's
  /// user is then `inst` in any case.
  static bool followMovedEntry(IRInst& inst, size_t i, CompilerArena& arena);

  int droppedBefore_ = 0;
  size_t gathered_ = 0;
};

}  // namespace vek::sc
