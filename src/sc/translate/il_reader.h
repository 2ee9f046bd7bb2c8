#pragma once

#include <vector>

#include "sc/translate/known_constants.h"

namespace vek::sc {

/// The code of a valid program, without its declarations, in the few forms of flow control that the graph has: if,
/// else, endif, loop, endloop, and a bare break or continue as the last instruction of its block.
///
/// Subroutines are read in place of their calls. A jump for which the graph has no edge (a return, or a break out of
/// a switch) clears a flag, and what it would skip is guarded by that flag. Branches on known constants leave only
/// their taken side, and a loop that always breaks in its first pass only its body.
std::vector<il::Instruction> ReadStructuredIl(CompilerContext& context, const il::Program& program,
                                              const KnownConstants& constants);

}  // namespace vek::sc
