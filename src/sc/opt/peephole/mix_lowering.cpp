#include "sc/opt/peephole/mix_lowering.h"

#include <bit>
#include <optional>
#include <vector>

#include "sc/ir/literals.h"
#include "sc/opt/peephole/copies.h"
#include "sc/opt/peephole/merge_support.h"

// Partial writes of constants become MIX instructions, whose literal channels the target reads as selects; and no
// MIX is left where a target cannot read through one, as the value an instruction continues or as a phi's source.
namespace vek::sc {
namespace {

bool HasPlainSource(const IRInst& inst) { return !inst.hasResultModifier() && !inst.source(1).hasModifier(); }

/// A move of constants that the instruction word holds, with nothing between the constants and the result.
bool IsPlainConstantMove(const IRInst& inst) {
  return inst.isMove() && !inst.hasPrevValue() && !inst.hasResultModifier() && !inst.hasExtraSources() &&
         SourceIsInlineConstant(inst, 1, inst);
}

/// Rebuilds the instruction in place as a MIX of these sources that writes `written`.
void RebuildAsMix(IRInst& inst, std::initializer_list<IROperand> sources, ChannelSet written) {
  inst.setPrevValue(nullptr);
  inst.rebuildAs(Op::MIX, sources);
  inst.clamp = false;
  inst.resultShift = 0;
  inst.setDest(RegFile::Mix, inst.id(), WriteMask(written));
  ++inst.graph().createdMixes;
}

/// The constant channels of a MIX that the instruction does not write: 0.0, 1.0, or a value that the instruction
/// cannot be made to compute; and the one value that passes the other channels through, in place.
struct MixChannels {
  ChannelSet zeros, ones;
  bool other = false;
  IRInst* passed = nullptr;
  ChannelSet passedChannels;
};

MixChannels ClassifyChannels(const IRInst& inst, const IRInst& mix) {
  MixChannels channels;
  for (int c : mix.writtenChannels() - inst.writtenChannels()) {
    int j = 1;
    while (j <= mix.numSources() && mix.source(j).swizzle[c] >= Swizzle::kUnused) ++j;
    if (j > mix.numSources()) continue;
    if (const std::optional<uint32_t> value = MixLiteralAt(mix, j, c)) {
      const float v = std::bit_cast<float>(*value);
      (v == 0.0f ? channels.zeros : channels.ones).add(c);
      channels.other |= v != 0.0f && v != 1.0f;
      continue;
    }
    const IROperand& source = mix.source(j);
    // The continued value is read in place, with no modifier.
    if (source.hasModifier() || source.swizzle[c] != c || (channels.passed && channels.passed != source.def())) {
      channels.other = true;
      continue;
    }
    channels.passed = source.def();
    channels.passedChannels.add(c);
  }
  channels.ones -= channels.zeros;
  return channels;
}

/// Which of the operation's sources read 1.0 in the one channels, so that it computes 1.0 there; none when it
/// cannot.
std::optional<ChannelSet> SourcesReadingOne(const IRInst& inst, bool anyOnes) {
  if (!anyOnes) return ChannelSet();
  const bool n1 = inst.source(1).neg, n2 = inst.source(2).neg;
  if (inst.is(Op::ADD_V)) {
    if (!n2) return ChannelSet::only(1);
    if (!n1) return ChannelSet::only(0);
    return std::nullopt;
  }
  if (n1 == n2) return ChannelSet::fromBits(3);
  if (inst.is(Op::MULADD_V) && !inst.source(3).neg) return ChannelSet::only(2);
  return std::nullopt;
}

/// A move of the MIX's value, which the target reads as any other.
IRInst* CopyOf(IRInst& mix) {
  IRInst* copy = mix.graph().newValue(Op::MOV_V, {IROperand(&mix, Swizzle::inPlace(mix.writtenChannels()))},
                                      WriteMask(mix.writtenChannels()));
  copy->flags.set(InstFlag::NoCoalesce);
  copy->liveChannels = mix.writtenChannels();
  mix.block()->insertAfter(&mix, copy);
  return copy;
}

}  // namespace

bool MakeMixFromPartialWrite(IRInst* user, int i, IRInst& inst) {
  FlowGraph& graph = inst.graph();
  if (!user || user->isPhi() || !inst.hasPrevValue() || !RegFileIsVariable(inst.dest.file) ||
      graph.createdMixes >= graph.context().limits().mixes || inst.hasExtraSources() || inst.dest.mask.hasConstants())
    return false;
  IRInst& previous = *inst.prevValue();
  if (previous.dest.mask.hasConstants()) return false;
  const ChannelSet mine = inst.writtenChannels(), theirs = previous.writtenChannels();
  const ChannelSet written = mine | theirs;

  if (!inst.isMove()) {
    // An operation over constants: it computes its own channels, and a MIX adds the constants.
    if (!IsPlainConstantMove(previous) || inst.isPhi() || !inst.hasUnpinnedRegDest()) return false;
    IRInst* computed = inst.clone();
    computed->setPrevValue(nullptr);
    inst.block()->insertBefore(&inst, computed);
    RebuildAsMix(inst, {IROperand(computed, Swizzle::inPlace(mine)), OperandIn(previous, 1, theirs - mine)}, written);
    previous.deleteIfDead();
    PropagateCopyToUser(*user, i);
    return true;
  }
  if (!HasPlainSource(inst) || (previous.hasPrevValue() && written != ChannelSet::all())) return false;
  if (!SourceIsInlineConstant(inst, 1, inst)) {
    if (!IsPlainConstantMove(previous)) return false;
    RebuildAsMix(inst, {OperandIn(inst, 1, mine), OperandIn(previous, 1, theirs - mine)}, written);
    previous.deleteIfDead();
    PropagateCopyToUser(*user, i);
    return true;
  }
  // The constants are the move's own; the rest of the value comes from what it continues.
  const IROperand constants = OperandIn(inst, 1, mine);
  if (previous.is(Category::Mix)) {
    std::vector<IROperand> sources;
    for (int j = 1; j <= previous.numSources(); ++j) sources.push_back(OperandIn(previous, j, ~mine));
    sources.push_back(constants);
    inst.setPrevValue(nullptr);
    inst.rebuildAs(Op::MIX, {});
    for (const IROperand& source : sources) inst.appendSource(source);
    inst.clamp = false;
    inst.resultShift = 0;
    inst.setDest(RegFile::Mix, inst.id(), WriteMask(written));
    ++graph.createdMixes;
  } else {
    RebuildAsMix(inst, {IROperand(&previous, Swizzle::inPlace(theirs - mine)), constants}, written);
  }
  const bool wasMove = previous.isMove();
  previous.deleteIfDead();
  if (wasMove) PropagateCopyToUser(*user, i);
  return true;
}

bool ResolveMixPreviousValue(IRInst* user, int i, IRInst& inst) {
  IRInst* mix = inst.prevValue();
  if (!mix || !mix->is(Category::Mix)) {
    // A phi takes a copy of a MIX that it reads.
    if (user && user->isPhi() && inst.is(Category::Mix) && user->sourceDef(i) == &inst)
      user->setSourceDef(i, CopyOf(inst));
    return false;
  }
  const MixChannels channels = ClassifyChannels(inst, *mix);
  const std::optional<ChannelSet> readingOne = inst.is(Op::ADD_V, Op::MUL_V, Op::MULADD_V) && !inst.hasExtraSources() &&
                                                       !channels.other &&
                                                       (inst.resultShift == 0 || channels.ones.empty())
                                                   ? SourcesReadingOne(inst, !channels.ones.empty())
                                                   : std::nullopt;
  if (!readingOne) {
    // The target reads a move of the MIX as any other value.
    inst.setPrevValue(CopyOf(*mix));
    return true;
  }

  // The operation computes the MIX's constants itself: each source reads 1.0 or 0.0 there, as its role says.
  FlowGraph& graph = inst.graph();
  const ChannelSet mine = inst.writtenChannels(), constants = channels.ones | channels.zeros;
  std::vector<IROperand> sources;
  for (int k = 1; k <= inst.numSources(); ++k) {
    const IROperand& own = inst.source(k);
    IRInst* absorbed = graph.newInst(Op::MIX);
    absorbed->setDest(RegFile::Mix, absorbed->id(), WriteMask(mine | constants));
    ++graph.createdMixes;
    absorbed->setSource(1, {own.def(), own.swizzle.restricted(mine)});
    const bool one = readingOne->has(k - 1);
    const IROperand oneOperand = graph.literals.operandFor(one ? 1.0f : 0.0f);
    const IROperand zeroOperand = graph.literals.operandFor(0.0f);
    absorbed->appendSource({oneOperand.def(), oneOperand.swizzle.restricted(channels.ones)});
    absorbed->appendSource({zeroOperand.def(), zeroOperand.swizzle.restricted(channels.zeros)});
    inst.block()->insertBefore(&inst, absorbed);
    RemoveUnusedSources(*absorbed);
    if (IRInst* inner = absorbed->sourceDef(1); inner->is(Category::Mix)) MergeMixIntoMix(*inner, *absorbed);
    IROperand read(absorbed, Swizzle::inPlace(mine | constants));
    read.neg = own.neg;
    read.abs = own.abs;
    sources.push_back(read);
  }
  if (inst.is(Op::MULADD_V)) {
    inst.rebuildAs(Op::MULADD_V, {sources[0], sources[1], sources[2]});
  } else {
    inst.rebuildAs(inst.op(), {sources[0], sources[1]});
  }
  inst.dest.mask = WriteMask(mine | constants);
  if (channels.passed && !channels.passedChannels.empty()) {
    inst.setPrevValue(channels.passed);
    inst.prevValueSource().swizzle = Swizzle::inPlace(channels.passedChannels);
  } else {
    inst.setPrevValue(nullptr);
  }
  mix->deleteIfDead();
  return true;
}

}  // namespace vek::sc
