#pragma once

#include "sc/ir/channels.h"
#include "sc/ir/register_file.h"

/// Letting the instructions that compute an exported value write the export register themselves.
namespace vek::sc {

class FlowGraph;
class IRInst;

/// An export, or an instruction that writes an export's register in its place.
bool WritesExportRegister(const IRInst& inst);

/// Whether `def` may write an export register itself, in the export's channels that `map` names. A map gives, for
/// each export channel, the component of `def`'s result that feeds it, `Swizzle::kUnused` where the channel is not
/// needed, and `Swizzle::kZero` or `Swizzle::kOne` where the channel takes that constant.
bool CanWriteInPlace(const IRInst& def, Swizzle map);

/// Makes the instruction, or the instructions joined by phis, that compute the export's value write its register, and
/// removes the export; where one of them cannot, a move into the register takes its place. Every instruction that
/// ends up writing the register, and the export where it stays, is ordered after `alloc`.
void WriteExportThrough(FlowGraph& graph, IRInst& alloc, IRInst& exported);

/// The same for an export that relative addressing writes too: the phis, selects and partial writes that join a
/// relative write of its register with other values write the register themselves where one of their values lies
/// there, the other values are moved into it where they are computed, and the export keeps only the channels still
/// outside it, or goes.
void WriteIndexedExportThrough(FlowGraph& graph, IRInst& alloc, IRInst& exported);

/// A move of `def`, read through `map`, into the export register (`file`, `number`), ordered after `alloc` and placed
/// behind whichever of the two comes later. Null when the map needs no channel of `def`.
IRInst* InsertExportCopy(FlowGraph& graph, IRInst& def, IRInst& alloc, RegFile file, int number, Swizzle map);

/// Turns a move of one power of two, which the target would need a constant for, into a move of 1.0 with a result
/// shift; true when it did.
bool FoldScaleIntoShift(FlowGraph& graph, IRInst& move);

}  // namespace vek::sc
