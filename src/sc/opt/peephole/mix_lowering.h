#pragma once

namespace vek::sc {

class IRInst;

// What the rewrite hooks of the class-3 Vorn compilers try last on the instruction that source i of `user` reads.
// Each answers whether it rewrote the instruction, whose users then read their sources again.

/// A partial move of constants that the instruction word holds, or over such a move, becomes a MIX whose literal
/// channels the target reads as selects. Nothing changes once the compile has made as many MIX instructions as its
/// limit allows.
bool MakeMixFromPartialWrite(IRInst* user, int i, IRInst& inst);
/// A MIX that the instruction continues goes: the instruction computes the MIX's constants itself, or continues a
/// move of it. A phi that reads a MIX reads a move of it instead, which answers false.
bool ResolveMixPreviousValue(IRInst* user, int i, IRInst& inst);

}  // namespace vek::sc
