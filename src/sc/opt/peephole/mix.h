#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sc/ir/instruction.h"

/// MIX instructions: each written channel comes from the first source that reads something there, typically one
/// computed value and some literals. The rewrites make them to route a neutral 0.0 or 1.0 into the channels of an
/// operand that another part of a merged instruction computes, and fold them back into their producers.
namespace vek::sc {

/// A literal that a MIX can take values from: a constant whose values the compiler knows, outside a constant buffer.
bool IsMixLiteral(const IRInst* def);
/// The first component of a literal that holds this value (either zero for a zero), or -1.
int LiteralComponent(const IRInst& literal, uint32_t bits);
/// The value that source i of a MIX supplies at position c, when it is a literal's.
std::optional<uint32_t> MixLiteralAt(const IRInst& mix, int i, int c);

/// A new MIX, not yet in a block: source 1 reads `def`, source 2 the literal k, and with three sources source 3 the
/// literal 1.0 when k is a zero, else 0.0. Every swizzle reads nothing yet; the caller chooses the channels.
IRInst* NewMix(int sourceCount, WriteMask mask, IRInst* def, float k);
/// Source i, which becomes the last, reads a literal of k and nothing yet.
void AddLiteralSource(IRInst& inst, float k, int i);
/// Channel c of the MIX comes from a literal holding `bits`: one of its literal sources that holds it, or a new one.
void SupplyLiteral(IRInst& mix, int c, uint32_t bits);
/// The first source that supplies the value at some written channel, and that channel; 0 when none does.
int FindLiteralComponent(const IRInst& mix, uint32_t bits, int& channel);
/// Sources that read nothing go, and the later ones move down.
void RemoveUnusedSources(IRInst& inst);
/// Of an instruction writing one channel whose source i is a MIX: the source reads the MIX's own source for that
/// channel instead, and the MIX goes once nothing reads it. Answers the swizzle that the source reads with.
Swizzle ReadThroughMix(IRInst& inst, int i);

/// The MIX becomes moves, one for each source that supplies channels, each over the one before; its readers read the
/// last. With `continueValue`, a first source that only the MIX reads, in place and in its own block, takes no move:
/// the others continue it. Answers the new moves in order, none for a MIX that supplies nothing, which stays.
std::vector<IRInst*> LowerMixToMoves(IRInst& mix, bool continueValue = false);

/// The value that source i of `producer` must read so that the operation gives k; none for other opcodes.
std::optional<uint32_t> MixFoldValue(const IRInst& producer, int i, float k);
/// The signs of the producer's sources let those values give k itself, not -k.
bool MixFoldSignsOk(const IRInst& producer);
/// Whether the MIX can fold into the instruction that computes its first source. A pre-subtract there becomes its
/// ALU form on the way.
bool CanFoldMixIntoDef(IRInst& mix);
/// The producer computes the MIX's constant channels itself through MIX instructions on its sources, and everything
/// that read the MIX reads the producer. The caller has checked `CanFoldMixIntoDef`, and the MIX is the producer's
/// only reader.
IRInst* FoldMixIntoDef(IRInst& mix);
/// A MIX `outer` whose source 1 reads the MIX `inner` reads inner's sources directly. False, with nothing changed,
/// where modifiers on the way would have to combine.
bool MergeMixIntoMix(IRInst& inner, IRInst& outer);

}  // namespace vek::sc
