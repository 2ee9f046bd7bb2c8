#pragma once

#include <deque>
#include <vector>

#include "sc/translate/known_constants.h"

namespace vek::sc {

/// A program's code in the order in which it runs: its own instructions, read where the program holds them, and the
/// few that reading made, such as guards and the flags of jumps.
struct StructuredIl {
  std::vector<const il::Instruction*> code;
  /// What `code` points to besides the program; a deque keeps each where it was made.
  std::deque<il::Instruction> made;
};

/// The code of a valid program, without its declarations, in the few forms of flow control that the graph has: if,
/// else, endif, loop, endloop, and a bare break or continue as the last instruction of its block.
///
/// Subroutines are read in place of their calls. A jump for which the graph has no edge (a return, or a break out of
/// a switch) clears a flag, and what it would skip is guarded by that flag. Branches on known constants leave only
/// their taken side, and a loop that always breaks in its first pass only its body.
/// The result points into `program`, which must outlive it.
StructuredIl ReadStructuredIl(CompilerContext& context, const il::Program& program, const KnownConstants& constants);

}  // namespace vek::sc
