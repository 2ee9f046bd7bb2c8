#pragma once

#include "sc/ir/flow_graph.h"
#include "sc/opt/peephole/mix.h"

/// What the merges of partial writes share: MIX operands laid out position by position, and the bookkeeping of the
/// previous value that a merged instruction takes over.
namespace vek::sc {

/// A MIX that is being filled: the positions that hold something, and the value of each literal source.
class MixLayout {
 public:
  /// A new MIX of `def`, a literal of k and, with three sources, the other neutral value.
  MixLayout(int sourceCount, IRInst* def, float k);
  IRInst* mix() const { return mix_; }
  ChannelSet filled() const { return filled_; }

  /// Position p reads component `component` of source i.
  void place(int i, int p, int component);
  /// The value's components in place: wherever `read` reads component s in `channels`, position s holds it.
  void holdInPlace(Swizzle read, ChannelSet channels);
  /// The literal of source i at the first free position, or -1 when none is left.
  int placeLiteral(int i);
  /// Source i's literal at position p.
  void literalAt(int i, int p);
  /// The MIX writes what it holds and goes in front of `before`; one reading its source 1 as a MIX reads through.
  IRInst* insertBefore(IRInst& before);

 private:
  IRInst* mix_;
  ChannelSet filled_;
  float values_[3] = {};
};

/// Both leave alone w where the alpha channel is computed apart, or neither touches it.
bool KeepsAlphaApart(const IRInst& a, const IRInst& b);
/// The merged instruction continues what P continued, in the channels that it does not write itself.
void TakePrevValueOf(IRInst& inst, const IRInst& from);
/// A pre-subtract that source i reads and something else reads too gets a copy for this reader.
void GivePrivatePresub(IRInst& reader, int i);
/// The operand of source i, read only in these channels.
IROperand OperandIn(const IRInst& inst, int i, ChannelSet channels);
/// The instruction is a move of literals whose values the instruction word holds.
bool IsInlineConstantMove(const IRInst& inst);
/// Every value that source 1 reads is known and lies in [0, 1], its modifiers applied.
bool ReadsUnitLiterals(const IRInst& inst);

}  // namespace vek::sc
