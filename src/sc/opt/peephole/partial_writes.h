#pragma once

namespace vek::sc {

class IRInst;

/// A partial write whose previous value applies the same operation to the same values, in other channels, computes
/// those channels itself; true when it took them over.
bool MergeSameOpWithPrevious(IRInst& inst);

/// A partial move and the value it continues, one of which writes a single channel, become one select under a
/// literal with 1.0 in that channel; true when they did.
bool MergeSingleChannelWithSelect(IRInst* inst);

/// On the targets that merge partial writes: the partial move or product and the value it continues become one
/// instruction, by the first of the merges below that applies; true when one did. The instruction may have been
/// rebuilt, so a caller reads its users' sources again.
bool MergePartialWrites(IRInst& inst);

// The merges, each of the instruction and the value it continues; false with nothing changed where it does not apply.
/// One of two moves reads constants that the instruction word holds: one move of a MIX of both.
bool MergeConstantPartialMoves(IRInst& inst, IRInst& previous);
/// Three moves of one channel each, over one another: one multiply-add.
bool MergeThreePartialMoves(IRInst& inst, IRInst& previous);
/// Two moves: a product, each side multiplied by 1.0 in the other's channels.
bool MergePartialMovesAsMul(IRInst& inst, IRInst& previous);
/// Two moves: a sum, each side adding 0.0 in the other's channels.
bool MergePartialMovesAsAdd(IRInst& inst, IRInst& previous);
/// A move and a product: one multiply-add.
bool MergeMoveWithMul(IRInst& inst, IRInst& previous);
/// A move and a sum that in each channel only copies one of its operands: one multiply-add.
bool MergeMoveWithMoveLikeAdd(IRInst& inst, IRInst& previous);
/// A move over one of a constant register: one move of both, or the other part scaled plus the constants.
bool MergeLiteralPartialMoves(IRInst& inst, IRInst& previous);
/// In every channel it writes, at most one of the sum's operands is not a literal zero.
bool IsChannelwiseMoveAdd(const IRInst& add);

}  // namespace vek::sc
