#pragma once

#include "sc/ir/instruction.h"

/// Rewrites of the conditional selects that keep what they compute.
namespace vek::sc {

/// Makes value source `i` (2 or 3) of a conditional select its last one, so that the select can continue that value
/// where it lies and be given a destination of its own: a select on source 2 has its value sources exchanged and its
/// test turned round. False, with the select unchanged, where the test has no turned form that gives the same answer
/// for every operand: the equal-to-zero and the integer selects, and a target that keeps NaNs apart.
bool SplitSelectSource(IRInst& select, int i);

}  // namespace vek::sc
