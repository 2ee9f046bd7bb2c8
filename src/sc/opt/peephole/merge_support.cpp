/*
 * Builds the MIX operands of a merge one position at a time and carries the previous value over to
 * the merged instruction. Each placement sets one swizzle entry and records its position in
 * filled_, which shows placeLiteral where there is room and becomes the write mask in
 * insertBefore. Placements therefore come first and insertion last. The free functions give a
 * reader its own pre-subtract, narrow operands to some channels and test literal sources.
 */
#include "sc/opt/peephole/merge_support.h"

#include <bit>

#include "sc/ir/literals.h"
#include "sc/opt/peephole/presub.h"

namespace vek::sc {

MixLayout::MixLayout(int sourceCount, IRInst* def, float k) : mix_(NewMix(sourceCount, WriteMask::none(), def, k)) {
  // Indexed by source number minus one: with k = 0.0, source 2 finds 0.0 here and source 3 finds
  // 1.0 in values_[2].
  values_[1] = k;
  values_[2] = k == 0.0f ? 1.0f : 0.0f;
}

void MixLayout::place(int i, int p, int component) {
  mix_->source(i).swizzle.set(p, component);
  filled_.add(p);
}

void MixLayout::holdInPlace(Swizzle read, ChannelSet channels) {
  for (int c : channels) {
    if (read[c] < Swizzle::kUnused) place(1, read[c], read[c]);
  }
}

int MixLayout::placeLiteral(int i) {
  const int p = (~filled_).first();
  if (p >= 0) literalAt(i, p);
  return p;
}

void MixLayout::literalAt(int i, int p) {
  place(i, p, LiteralComponent(*mix_->sourceDef(i), std::bit_cast<uint32_t>(values_[i - 1])));
}

IRInst* MixLayout::insertBefore(IRInst& before) {
  mix_->dest.mask = WriteMask(filled_);
  before.block()->insertBefore(&before, mix_);
  GivePrivatePresub(*mix_, 1);
  if (IRInst* inner = mix_->sourceDef(1); inner->is(Category::Mix)) MergeMixIntoMix(*inner, *mix_);
  return mix_;
}

bool KeepsAlphaApart(const IRInst& a, const IRInst& b) {
  return !a.graph().isOptionEnabled(Option::SplitAlphaChannel) || (!a.writesChannel(kW) && !b.writesChannel(kW));
}

void TakePrevValueOf(IRInst& inst, const IRInst& from) {
  if (!from.hasPrevValue()) return inst.setPrevValue(nullptr);
  const Swizzle passed = from.source(from.lastSource()).swizzle;
  inst.setPrevValue(from.prevValue());
  // The destination mask of inst must be final by now, since the channels it writes are dropped
  // from the inherited read.
  inst.prevValueSource().swizzle = passed.restricted(~inst.writtenChannels());
}

void GivePrivatePresub(IRInst& reader, int i) {
  IRInst* def = reader.sourceDef(i);
  if (!def || !def->isPresubOp() || def->hasSingleUse()) return;
  IRInst* copy = ClonePresubBefore(*def);
  copy->unlink();
  def->block()->insertAfter(def, copy);
  reader.setSourceDef(i, copy);
}

IROperand OperandIn(const IRInst& inst, int i, ChannelSet channels) {
  IROperand operand = inst.source(i);
  operand.swizzle = operand.swizzle.restricted(channels);
  return operand;
}

bool IsInlineConstantMove(const IRInst& inst) { return SourceIsInlineConstant(inst, 1, inst); }

bool ReadsUnitLiterals(const IRInst& inst) {
  for (int c : inst.writtenChannels()) {
    const std::optional<Literal> value = SourceLiteral(inst, 1, c);
    // Phrased as a negated range test so that a NaN is refused too.
    if (!value || value->type != LiteralType::Float || !(value->asFloat() >= 0 && value->asFloat() <= 1)) return false;
  }
  return true;
}

}  // namespace vek::sc
