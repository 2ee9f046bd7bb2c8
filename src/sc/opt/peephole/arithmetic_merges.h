#pragma once

namespace vek::sc {

class IRInst;

// On the targets that merge partial writes: a partial ADD_V, MUL_V or MULADD_V and the value it continues become
// one instruction. Each answers whether it changed the program; the instruction may have been rebuilt, so a caller
// reads its users' sources again. Nothing changes where the pattern is not all there.

/// b + a over c + a: one multiply-add b·1 + a, 1·c + a. A sum and a move of one of its operands: one sum.
bool MergeAddPartialWrites(IRInst& inst);
/// A sum over a multiply-add that shares a factor and the addend: the multiply-add, its other factor 1.0 in the
/// sum's channels.
bool MergeAddIntoMulAdd(IRInst& inst);
/// A multiply-add over a move of one of its operands: the multiply-add, with 1.0 and 0.0 beside the moved value.
bool MergeMoveIntoMulAdd(IRInst& inst);
/// An operation that also reads the value it continues computes the channels it passes through itself.
bool AbsorbPassThroughChannels(IRInst& inst);

}  // namespace vek::sc
