#include "sc/opt/peephole/moves.h"

#include <algorithm>
#include <vector>

#include "sc/ir/flow_graph.h"
#include "sc/ir/literals.h"
#include "sc/opt/peephole/presub.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {

namespace {

/// Whether a definition of the value that a move reads can take the move's clamp and result shift over.
bool TakesResultModifiers(const IRInst& def, bool clamps, int shift) {
  const TargetCompiler& target = def.graph().target();
  if (!def.isAluOp() || !def.hasSingleUse() || def.has(InstFlag::Pinned)) return false;
  if (clamps && !target.acceptsClamp(def)) return false;
  return shift == 0 || (!def.clamp && target.acceptsResultShift(def.resultShift + shift, def));
}

/// When the definition that begins the chain cannot take the modifiers (a fetch, say), the move takes its place:
/// it copies what that definition hands on to the later ones, modified, and its readers read the chain's last
/// definition, which now computes the rest modified. A move that refreshes what its register already holds, which
/// value numbering removes, leaves a fetch at the start of such a chain.
bool CopyFirstDefinitionModified(IRInst& move, IRInst& first, const std::vector<IRInst*>& chain) {
  if (chain.empty() || first.hasPrevValue() || move.hasPrevValue() || move.source(1).hasModifier() ||
      move.dest.mask.hasConstants() || !move.hasUnpinnedRegDest() || move.has(InstFlag::Pinned | InstFlag::Keep))
    return false;
  const ChannelSet written = move.writtenChannels();
  if (move.source(1).swizzle.restricted(written) != Swizzle::inPlace(written)) return false;
  IRInst& oldest = *chain.back();
  const ChannelSet passed = oldest.prevValueSource().swizzle.positions();
  if (passed.empty()) return false;
  ChannelSet needed = written;
  for (const IRInst* def : chain) needed -= def->writtenChannels();
  if (!passed.covers(needed) || !first.writtenChannels().covers(passed) || oldest.block() != move.block()) return false;

  move.replaceUsesWith(chain.front());
  move.unlink();
  move.setSource(1, IROperand(&first, Swizzle::inPlace(passed)));
  move.dest.mask = WriteMask(passed);
  oldest.block()->insertBefore(&oldest, &move);
  oldest.setPrevValue(&move);
  return true;
}

}  // namespace

void PushResultModifiersIntoDefs(IRInst& move) {
  const int shift = move.resultShift;
  const bool clamps = move.clamp && !move.source(1).hasModifier();
  if (!move.isMove() || (!clamps && shift == 0)) return;

  // The value that the move reads is made by its definition and, for the channels that a partial write leaves, by
  // the definitions behind it. Each takes the modifiers, or none does, unless only the first of them refuses.
  std::vector<IRInst*> chain;
  for (IRInst* def = move.sourceDef(1); def; def = def->prevValue()) {
    if (!TakesResultModifiers(*def, clamps, shift)) {
      if (!CopyFirstDefinitionModified(move, *def, chain)) return;
      break;
    }
    chain.push_back(def);
  }
  if (chain.empty()) return;
  for (IRInst* def : chain) {
    def->resultShift = static_cast<int8_t>(def->resultShift + shift);
    def->clamp |= clamps;
  }
  if (move.sourceDef(1) != chain.front()) return;
  move.resultShift = 0;
  if (clamps) move.clamp = false;
}

namespace {

/// An add of 0.0, which is a move channel by channel.
bool IsChannelwiseMoveAdd(const IRInst& inst) {
  return inst.is(Op::ADD_V) && (SourceIsLiteralValue(inst, 1, 0.0f) || SourceIsLiteralValue(inst, 2, 0.0f));
}

/// Operations whose result takes a sign or an absolute value through their sources.
bool AcceptsSourceModifierPush(const IRInst& inst) {
  return IsChannelwiseMoveAdd(inst) || inst.is(Op::MUL_V, Op::CNDE_V, Op::CNDGE_V, Op::CNDGT_V, Op::MOV_V) ||
         inst.is(Op::RECIP_CLAMP, Op::RECIP_FF, Op::RECIP_IEEE);
}

/// Gives source i the modifiers that the result is to take: |x| and −|x| as they are, −x as a flip of its sign. A
/// literal 0.0 takes the sign too: a user that reads the bits, as the integer operations do, tells −0.0 from 0.0.
void TakeModifiers(IRInst& inst, int i, bool absolute, bool negate) {
  IROperand& operand = inst.source(i);
  if (absolute) {
    operand.abs = true;
    operand.neg = negate;
  } else if (negate) {
    operand.neg = !operand.neg;
  }
}

}  // namespace

bool PushSourceModifiersIntoDefs(IRInst& move) {
  const bool absolute = move.source(1).abs, negate = move.source(1).neg;
  if (!absolute && !negate) return true;
  std::vector<IRInst*> suppliers;
  for (int c : move.writtenChannels()) {
    const int component = move.source(1).swizzle[c];
    if (component >= kChannels) return false;
    IRInst* def = move.sourceDef(1);
    for (;; def = def->prevValue()) {
      if (!def || !def->isAluOp() || !def->hasSingleUse() || def->clamp || !AcceptsSourceModifierPush(*def))
        return false;
      if (def->writesChannel(component)) break;
    }
    if (std::find(suppliers.begin(), suppliers.end(), def) == suppliers.end()) suppliers.push_back(def);
  }
  for (IRInst* def : suppliers) {
    if (def->is(Op::MUL_V)) {
      if (absolute) {
        TakeModifiers(*def, 1, true, negate);
        TakeModifiers(*def, 2, true, false);
      } else {
        TakeModifiers(*def, 1, false, negate);
      }
    } else if (def->is(Op::ADD_V)) {
      for (int i = 1; i <= 2; ++i) TakeModifiers(*def, i, absolute, negate);
    } else if (IsConditionalSelect(def->op())) {
      for (int i = 2; i <= 3; ++i) TakeModifiers(*def, i, absolute, negate);
    } else {
      TakeModifiers(*def, 1, absolute, negate);
    }
  }
  move.source(1).neg = move.source(1).abs = false;
  return true;
}

namespace {

/// A computation that has no reader but the move, and that the move may therefore take over.
bool MayBeTakenOver(const IRInst& inst) {
  return !inst.hasPrevValue() && inst.isAluOp() && inst.hasSingleUse() && inst.hasUnpinnedRegDest() &&
         inst.dest.file != RegFile::ThreadId && !inst.desc().has(OpFlag::SpecialVector) && !inst.isPresubOp() &&
         !inst.is(Category::Mix) && !inst.dest.mask.hasConstants() &&
         !inst.has(InstFlag::GatherCopy | InstFlag::Keep | InstFlag::SideEffect | InstFlag::SetsPredicate |
                   InstFlag::HoldsCompareKind);
}

/// A move that writes some channels over a previous value computes one of the two itself: the value that it copies,
/// or the previous value, whichever nothing else reads, over the other. Both are read in place.
bool TakeOverPartialWrite(IRInst& move) {
  IRInst* def = move.sourceDef(1);
  IRInst* previous = move.prevValue();
  if (!def || !previous || def == previous || !move.isUnmodified() || move.has(InstFlag::Pinned | InstFlag::Keep) ||
      !move.hasUnpinnedRegDest() || move.dest.file == RegFile::ThreadId)
    return false;
  const ChannelSet written = move.writtenChannels();
  const Swizzle passed = move.prevValueSource().swizzle;
  IRInst* computed = nullptr;
  IRInst* over = nullptr;
  ChannelSet mask;
  Swizzle overRead;
  if (MayBeTakenOver(*def) && def->writtenChannels().covers(written)) {
    computed = def, over = previous, mask = written, overRead = passed;
  } else if (def->hasUnpinnedRegDest() && def->hasSingleUse() && MayBeTakenOver(*previous) && passed.isIdentity() &&
             previous->writtenChannels().covers(passed.positions() - written)) {
    computed = previous, over = def, mask = passed.positions() - written, overRead = move.source(1).swizzle;
  } else {
    return false;
  }
  if (mask.empty()) return false;
  // A plain copy of what it is written over adds that value's own channels.
  if (computed->isPlainMove() && computed->sourceDef(1) == over) {
    if (!overRead.isIdentity() || !computed->source(1).swizzle.isIdentity()) return false;
    mask |= over->writtenChannels();
    IRInst* older = over->prevValue();
    const Swizzle olderRead = older ? over->prevValueSource().swizzle : Swizzle::unused();
    move.setSource(1, {over, Swizzle::inPlace(mask)});
    move.setPrevValue(older);
    if (older) move.prevValueSource().swizzle = olderRead;
    move.dest.mask = WriteMask(mask);
    computed->deleteIfDead();
    return true;
  }

  std::vector<IROperand> sources;
  for (int i = 1; i <= computed->lastReadSource(); ++i) sources.push_back(computed->source(i));
  move.setPrevValue(over);
  move.prevValueSource().swizzle = overRead;
  move.rebuildAs(computed->op(), {});
  for (const IROperand& operand : sources) move.appendSource(operand);
  move.dest.mask = WriteMask(mask);
  move.clamp = computed->clamp;
  move.resultShift = computed->resultShift;
  move.compareKind = computed->compareKind;
  computed->deleteIfDead();
  return true;
}

}  // namespace

bool FoldMoveIntoDefinition(IRInst& move) {
  if (TakeOverPartialWrite(move)) return true;
  IRInst* def = move.sourceDef(1);
  if (!move.isMove() || move.hasResultModifier() || move.source(1).hasModifier() || move.dest.mask.hasConstants() ||
      !move.hasUnpinnedRegDest() || move.has(InstFlag::Keep))
    return false;
  if (!def || def->hasPrevValue() || !def->isAluOp() || !def->hasSingleUse() || def->dest.file == RegFile::ThreadId ||
      def->desc().has(OpFlag::SpecialVector) || def->has(InstFlag::Pinned | InstFlag::Keep) ||
      def->dest.mask.hasConstants() || !def->hasUnpinnedRegDest() || def->isMove() || def->isPresubOp() ||
      def->has(InstFlag::SideEffect | InstFlag::SetsPredicate | InstFlag::HoldsCompareKind))
    return false;
  const int channel = move.writtenChannels().single(), own = def->writtenChannels().single();
  if (channel < 0 || own < 0 || move.source(1).swizzle[channel] != own) return false;

  // An operation of one channel at a time now computes in the move's channel.
  const bool remaps = def->opcode().channelUse == ChannelUse::PerChannel &&
                      !def->desc().has(OpFlag::CrossChannel | OpFlag::ScalarResult);
  std::vector<IROperand> sources;
  for (int i = 1; i <= def->lastReadSource(); ++i) {
    IROperand operand = def->source(i);
    if (remaps) {
      operand.swizzle = Swizzle::unused();
      operand.swizzle.set(channel, def->source(i).swizzle[own]);
    }
    sources.push_back(operand);
  }
  move.rebuildAs(def->op(), {});
  for (const IROperand& operand : sources) move.appendSource(operand);
  move.clamp = def->clamp;
  move.resultShift = def->resultShift;
  move.compareKind = def->compareKind;
  def->deleteIfDead();
  return true;
}

namespace {

/// An operation that may be computed again in other channels: one channel at a time and with no effect beside its
/// result. Being an ALU operation, it takes no derivatives that an if around it could leave undefined.
bool MayComputeInOtherChannels(const IRInst& def) {
  return def.isAluOp() && def.desc().group == OpGroup::Ordinary && def.isComponentwise() && !def.hasPrevValue() &&
         def.hasUnpinnedRegDest() && def.dest.file != RegFile::ThreadId && !def.dest.mask.hasConstants() &&
         def.writtenChannels().count() > 1 && !def.isPresubOp() && !def.is(Category::Mix) &&
         !def.has(InstFlag::Pinned | InstFlag::Keep | InstFlag::SideEffect | InstFlag::SetsPredicate |
                  InstFlag::HoldsCompareKind);
}

/// A copy of `def` behind it, with copies of the pre-subtracts that it reads, which belong to their reader.
IRInst* CopyBehind(IRInst& def) {
  IRInst* copy = def.clone();
  copy->dest.number = copy->id();
  def.block()->insertAfter(&def, copy);
  CopyPresubReads(*copy, copy->numSources());
  return copy;
}

}  // namespace

bool VectorizeReplicatedMove(IRInst& move) {
  if (!move.graph().isOptionEnabled(Option::SplitAlphaChannel) || !move.isMove() || move.source(1).hasModifier() ||
      move.hasPrevValue() || move.dest.mask.hasConstants())
    return false;
  const ChannelSet written = move.writtenChannels();
  const Swizzle read = move.source(1).swizzle.restricted(written);
  const int component = read.replicatedComponent();
  IRInst* def = move.sourceDef(1);
  if (written.empty() || component < 0 || component >= kChannels || !def || !MayComputeInOtherChannels(*def) ||
      !def->writesChannel(component))
    return false;

  IRInst* broadcast = def->hasSingleUse() ? def : CopyBehind(*def);
  for (int i = 1; i <= broadcast->numSources(); ++i) {
    IROperand& operand = broadcast->source(i);
    operand.swizzle = ComposeSwizzle(operand.swizzle, read);
  }
  broadcast->dest.mask = WriteMask(written);
  // The move's clamp and scale come after the operation's own: they go over together, or not at all.
  const TargetCompiler& target = move.graph().target();
  const int shift = broadcast->resultShift + move.resultShift;
  if (move.hasSingleUse() && (move.resultShift == 0 || !broadcast->clamp) &&
      (!move.clamp || target.acceptsClamp(*broadcast)) &&
      (move.resultShift == 0 || target.acceptsResultShift(shift, *broadcast))) {
    broadcast->resultShift = static_cast<int8_t>(shift);
    broadcast->clamp |= move.clamp;
    move.resultShift = 0;
    move.clamp = false;
  }
  move.setSource(1, IROperand(broadcast, Swizzle::inPlace(written)));
  return true;
}

bool SimplifyMove(IRInst& inst) {
  IRInst* move = inst.is(Category::Mix) ? inst.sourceDef(1) : &inst;
  if (!move || !move->isMove()) return false;
  PushResultModifiersIntoDefs(*move);
  PushSourceModifiersIntoDefs(*move);
  VectorizeReplicatedMove(*move);
  const bool folded = move->graph().isOptionEnabled(Option::FoldFetchSwizzles) && FoldSwizzleIntoTextureFetch(*move, 1);
  return FoldMoveIntoDefinition(*move) || folded;
}

bool FoldSwizzleIntoTextureFetch(IRInst& user, int i) {
  if (!user.graph().target().traits().fetchResultSwizzles || user.is(Op::IR_CMP2) || i > user.lastReadSource())
    return false;
  IRInst* fetch = user.sourceDef(i);
  // A fetch that kills tests the channels that it writes, so those stay.
  if (!fetch || !fetch->is(Category::Texture, Category::GradientTexture) || !fetch->hasSingleUse() ||
      fetch->hasPrevValue() || fetch->dest.mask.hasConstants() || fetch->opcode().channelUse == ChannelUse::TextureKill)
    return false;
  const Swizzle read = user.source(i).swizzle;
  if (read.restricted(read.positions()).isIdentity()) return true;
  const Swizzle result = ComposeSwizzle(fetch->fetch().resultSwizzle, read);
  ChannelSet written;
  for (int c = 0; c < kChannels; ++c) {
    if (result[c] != Swizzle::kUnused) written.add(c);
  }
  fetch->editFetch().resultSwizzle = result;
  fetch->dest.mask = WriteMask(written);
  user.source(i).swizzle = Swizzle::inPlace(written);
  return true;
}

}  // namespace vek::sc
