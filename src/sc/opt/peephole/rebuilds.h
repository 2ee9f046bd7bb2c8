#pragma once

#include "sc/ir/ir_opcode.h"

/// Rewrites that rebuild one instruction as another opcode in its own record: it keeps its id, its place and its
/// users, so that every reader goes on reading it.
namespace vek::sc {

class IRInst;
class IROperand;

/// The SET that holds where a test of this kind holds between its two sources, read in their order or, for the
/// less-than kinds, swapped.
Op SetOpcodeOf(CompareKind kind);

/// Turns the two-source test of an if into a SET of channel x that gives 1.0 (or all bits, for the integer kinds)
/// where the test holds and 0 where it fails; a less-than test swaps its sources to use the greater-than opcode. The
/// header no longer names it as its condition.
void CompareToSet(IRInst& compare);

/// Turns the phi of an if's footer into a choice by `condition`, read through its swizzle at x: the phi's first
/// source where the condition is not zero, its second where it is. A known condition leaves a move of one of them.
void SelectFromCondition(IRInst& phi, const IROperand& condition);

/// A select whose source k (2 or 3) is the value that its destination held before becomes a conditional move of its
/// other value, which leaves the destination as it was where the test fails. False, with nothing changed, when source
/// k cannot be that value: it must read the previous value in place and unmodified. The move reads its previous value
/// in the channels that it writes too, which the passes that take a previous value to supply only the others would
/// lose: it is for code past them.
bool CndToCmov(IRInst& select, int k);

/// An instruction that writes only x, y and z, or only w, of an output takes over the other write to that output
/// which reads the same value, or a value that this one's value continues, so that one instruction writes both
/// halves. The partner is looked for among the readers of the value; the list form looks among the roots.
bool MergeFixedDestWrites(IRInst& write);
bool MergeFixedDestWritesInList(IRInst& write);

}  // namespace vek::sc
