#pragma once

#include "sc/ir/instruction.h"

/// Pre-subtracts: the operand arithmetic that the older pixel unit does on the way into an operation (1 - 2x, a - b,
/// a + b, 1 - a), and the tests that let two instructions of one opcode share their operands as one instruction.
namespace vek::sc {

/// The pre-subtract becomes the ALU instruction that computes the same value.
void PresubToAlu(IRInst& presub);
/// Of a pre-subtract: a copy in front of it that nothing reads yet. Any other instruction is answered as it is.
IRInst* ClonePresubBefore(IRInst& inst);
/// Of sources 1 to `last` of `reader`, each that a pre-subtract defines reads a copy of its own, a value of its own in
/// front of the original: a copied reader may not share the pre-subtracts that belong to the one it copies.
void CopyPresubReads(IRInst& reader, int last);
/// Both are pre-subtracts of one opcode on the same values.
bool SamePresub(const IRInst& a, const IRInst& b);
bool IsSameOrEquivalentPresub(const IRInst& a, const IRInst& b);
/// Both are pre-subtracts, and they compute different things.
bool PresubsDiffer(const IRInst* a, const IRInst* b);
/// The pre-subtract also computes the channels that `other` writes, reading where `other` reads.
void MergePresubChannels(IRInst& presub, const IRInst& other);
/// Where both write a channel, they read the same components there, so that `MergePresubChannels` changes no value.
bool PresubChannelsAgree(const IRInst& presub, const IRInst& other);
/// A source of the add is a product that can become one multiply-add with it.
bool IsFusableMulAdd(const IRInst& add, bool singleUse);

/// Whether operand (a, i) and operand (b, j) can be one operand of a merged instruction. With `apply`, the reads that
/// must change to agree change; `converted` tells that (a, i) became a pre-subtract.
bool OperandsPairable(IRInst& a, int i, IRInst& b, int j, bool apply, bool& converted);
/// Whether x and y, of one two-source opcode, can be one instruction, and the swizzles of its two sources; `direct`
/// tells whether x's first source pairs with y's first.
bool CanPairInstructions(IRInst& x, IRInst& y, Swizzle& first, Swizzle& second, bool& direct);
/// The components that (a, i) reads in channel order, then those of (b, j), in at most four positions.
Swizzle ConcatSwizzleComponents(const IRInst& a, int i, const IRInst& b, int j);
/// The target reads the merged swizzle from this definition.
bool AcceptsPairedSwizzle(Swizzle swizzle, const IRInst* def, bool converted);

}  // namespace vek::sc
