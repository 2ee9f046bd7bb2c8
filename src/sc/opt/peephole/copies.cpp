#include "sc/opt/peephole/copies.h"

#include "sc/ir/flow_graph.h"
#include "sc/opt/peephole/mix.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

/// A move of one value, read whole and without modifiers.
bool HasPlainSource(const IRInst& move) {
  return !move.hasResultModifier() && !move.source(1).hasModifier() && move.source(1).swizzle.isIdentity() &&
         !move.dest.mask.hasConstants();
}

/// The loop whose counter a read by the loop index takes where `block` runs: the innermost one around it.
const IRBlock* InnermostLoop(const IRBlock& block) {
  for (const IRBlock* header = block.findEnclosingBlock(); header; header = header->findEnclosingBlock()) {
    if (header->is(BlockKind::LoopHeader)) return header;
  }
  return nullptr;
}

/// A constant read by the loop index names no counter of its own: it reads the innermost loop's where it is read, so
/// it may not be read inside another loop than its own.
bool MayReadAt(const IRInst& value, const IRBlock& reader) {
  return !value.is(Category::LoopIndex) || InnermostLoop(*value.block()) == InnermostLoop(reader);
}

bool TakeOne(FlowGraph& graph) {
  if (graph.propagatedCopies >= graph.context().limits().copyPropagations) return false;
  ++graph.propagatedCopies;
  return true;
}

/// Y = mov(V) over P, where P itself only passed V's channels through: Y holds what P holds.
bool ReadPreviousInstead(IRInst& user, int i, IRInst& move) {
  IRInst* value = move.sourceDef(1);
  IRInst* previous = move.prevValue();
  if (!previous || !HasPlainSource(move) || move.writtenChannels().meets(previous->writtenChannels()) ||
      previous->prevValue() != value)
    return false;
  const bool asPrevious = i > user.numSources();
  if (asPrevious && (user.prevValue() != &move || !move.hasSingleUse())) return false;
  if (!TakeOne(move.graph())) return false;
  if (asPrevious) {
    user.setPrevValue(previous);
  } else {
    user.setSourceDef(i, previous);
  }
  move.deleteIfDead();
  return true;
}

/// An input arrives in the register that the hardware gives it, which a partial write may not take over.
bool ArrivesInItsOwnRegister(const IRInst& value) {
  return value.is(Category::LoadVertex) || value.is(Category::LoadInterp);
}

/// The user writes over a whole copy of a value: it writes over the value itself. A user that moves the same value
/// with the same modifiers takes the copy's channels as well and needs no previous value at all.
bool CarryCopiedPrevious(IRInst& user, IRInst& move) {
  IRInst* value = move.sourceDef(1);
  if (move.hasPrevValue() || !HasPlainSource(move) || !value->hasUnpinnedRegDest() || value->isPresubOp() ||
      ArrivesInItsOwnRegister(*value))
    return false;
  if (!TakeOne(move.graph())) return false;
  const auto copiesAlike = [&] {
    const IROperand& read = user.source(1);
    return user.isMove() && read.def() == value && user.clamp == move.clamp && user.resultShift == move.resultShift &&
           read.neg == move.source(1).neg && read.abs == move.source(1).abs;
  };
  if (move.hasSingleUse() && copiesAlike()) {
    IROperand whole = user.source(1);
    for (int c : move.writtenChannels() - user.writtenChannels()) whole.swizzle.set(c, move.source(1).swizzle[c]);
    user.dest.mask =
        user.dest.mask.overlaid(move.dest.mask.restricted(move.writtenChannels() - user.writtenChannels()));
    user.setPrevValue(nullptr);
    user.setSource(1, whole);
  } else {
    user.setPrevValue(value);
  }
  move.deleteIfDead();
  return true;
}

/// The components of the move's source that the channels of the move read, with those that its previous value
/// supplies where the previous value is that source too; none when the previous value is another thing.
std::optional<Swizzle> CopiedSwizzle(const IRInst& user, int i, const IRInst& move) {
  Swizzle copied = move.source(1).swizzle;
  const IRInst* previous = move.prevValue();
  if (!previous) return copied;
  const ChannelSet read = user.source(i).swizzle.components();
  const ChannelSet passed = read - move.writtenChannels();
  if (previous == move.sourceDef(1) && !move.source(1).hasModifier()) {
    for (int c : passed) copied.set(c, c);
    return copied;
  }
  if (!previous->isMove() || previous->lastSource() < 1) return std::nullopt;
  const IROperand& before = previous->source(1);
  if (previous->hasResultModifier() || before.def() != move.sourceDef(1) || before.neg != move.source(1).neg ||
      before.abs != move.source(1).abs || !previous->writtenChannels().covers(passed))
    return std::nullopt;
  for (int c : passed) copied.set(c, before.swizzle[c]);
  return copied;
}

bool RebindToCopySource(IRInst& user, int i, IRInst& move, Swizzle copied) {
  IRInst* value = move.sourceDef(1);
  const IROperand& outer = user.source(i);
  const IROperand& inner = move.source(1);
  if (move.has(InstFlag::Keep) || user.is(Category::Merge) || move.hasExtraSources() || !value) return false;
  // A folded operand stays with its one reader; a projection is read through a move of its own block.
  if ((value->isPresubOp() && !move.hasSingleUse()) || value->is(Category::Projection)) return false;
  if (!MayReadAt(*value, *user.block())) return false;
  IROperand operand(value, ComposeSwizzle(copied, outer.swizzle));
  operand.abs = outer.abs || inner.abs;
  operand.neg = outer.abs ? outer.neg : outer.neg != inner.neg;
  if (!TakeOne(move.graph()) || !user.trySetSource(i, operand)) return false;
  move.deleteIfDead();
  return true;
}

/// The move copies a MIX too: the user's MIX reads that MIX's sources, the channels it took of the move where they
/// come from. A MIX that others read as well is copied for this user first.
bool ReadSourcesOfCopiedMix(IRInst& user, int i, IRInst& mix, const IROperand& rebound) {
  IRInst& inner = *rebound.def();
  FlowGraph& graph = user.graph();
  if (!TakeOne(graph)) return false;
  IRInst* outer = &mix;
  if (!mix.hasSingleUse()) {
    outer = mix.clone();
    outer->dest.number = outer->id();
    user.block()->insertBefore(&user, outer);
    user.setSourceDef(i, outer);
    ++graph.createdMixes;
  }
  const IROperand through = outer->source(1);
  outer->setSource(1, rebound);
  if (MergeMixIntoMix(inner, *outer)) return true;
  // Modifiers on the way would have to combine: all stays as it was.
  outer->setSource(1, through);
  if (outer != &mix) {
    user.setSourceDef(i, &mix);
    outer->remove();
    --graph.createdMixes;
  }
  --graph.propagatedCopies;
  return false;
}

/// The user reads the move through a MIX: the MIX takes what it passes on from the move's own source. The move must
/// write every channel that the MIX reads of it, and pass its value on untouched.
bool RebindMixToCopySource(IRInst& user, int i, IRInst& mix) {
  IRInst* move = mix.sourceDef(1);
  if (!move || !move->isMove() || !move->hasUnpinnedRegDest() || move->has(InstFlag::Keep) || move->hasExtraSources())
    return false;
  if (move->hasResultModifier() || move->source(1).hasModifier() || move->dest.mask.hasConstants()) return false;
  if (i > user.numSources() || user.isPhi() || user.is(Category::Mix) || user.is(Category::Merge)) return false;
  IRInst* value = move->sourceDef(1);
  // A folded operand stays with its one reader.
  if (!value || value->isPresubOp() || value->is(Category::Projection)) return false;
  if (!MayReadAt(*value, *mix.block())) return false;
  const IROperand& through = mix.source(1);
  if (!move->dest.mask.computed().covers(through.swizzle.components())) return false;
  IROperand rebound(value, through.swizzle);
  for (int c : through.swizzle.positions()) rebound.swizzle.set(c, move->source(1).swizzle[through.swizzle[c]]);
  rebound.neg = through.neg;
  rebound.abs = through.abs;
  if (value->is(Category::Mix)) {
    if (!ReadSourcesOfCopiedMix(user, i, mix, rebound)) return false;
  } else {
    if (!TakeOne(move->graph())) return false;
    mix.setSource(1, rebound);
  }
  move->deleteIfDead();
  return true;
}

}  // namespace

bool PropagateCopyToUser(IRInst& user, int i) {
  if (IRInst* mix = user.sourceDef(i); mix && mix->is(Category::Mix)) return RebindMixToCopySource(user, i, *mix);
  IRInst* move = user.sourceDef(i);
  if (!move || !move->isMove() || !move->hasUnpinnedRegDest() || move->has(InstFlag::Keep) || !move->sourceDef(1))
    return false;
  if (ReadPreviousInstead(user, i, *move)) return true;
  if (i > user.numSources()) return user.prevValue() == move && CarryCopiedPrevious(user, *move);
  if (move->hasResultModifier() || move->dest.mask.hasConstants() || user.isPhi() || user.is(Category::Mix))
    return false;
  if (user.isFetchOrMemoryOp() && !(user.isStoreOp() && i == 2) && move->sourceDef(1)->isPresubOp()) return false;
  // A pinned user that reads channels the move leaves undefined keeps reading them from the move.
  if (!move->hasPrevValue() && !move->dest.mask.computed().covers(user.source(i).swizzle.components())) return false;
  const std::optional<Swizzle> copied = CopiedSwizzle(user, i, *move);
  return copied && RebindToCopySource(user, i, *move, *copied);
}

}  // namespace vek::sc
