#include "sc/opt/peephole/partial_writes.h"

#include <array>

#include "sc/ir/flow_graph.h"
#include "sc/opt/peephole/merge_support.h"
#include "sc/options.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

/// With the alpha channel split off, a write of w alone stays apart from one of the other channels.
bool WOnlyMasksAgree(const IRInst& a, const IRInst& b) {
  const auto wOnly = [](const IRInst& inst) { return inst.writtenChannels() == ChannelSet::only(kW); };
  return !a.graph().isOptionEnabled(Option::SplitAlphaChannel) || wOnly(a) == wOnly(b);
}

/// Of a literal (0, 1, 0, 0) read through `found`: a swizzle that reads its 1.0 at `channel` and a 0.0 at the other
/// positions, in the forms the older pixel unit reads. None where the target cannot read one.
std::optional<Swizzle> SelectorSwizzle(const TargetCompiler& target, Swizzle found, int channel) {
  if (found == Swizzle::identity()) {
    constexpr const char* kRotations[] = {"yzxw", "xyzw", "zxyw", "xxxy"};
    return Swizzle(kRotations[channel]);
  }
  if (channel == kY) return found;
  Swizzle other = channel == kX ? Swizzle(found[kY], found[kX], found[kZ], found[kW]) : Swizzle::replicate(found[kX]);
  if (channel != kX) other.set(channel, found[kY]);
  return target.isNativeSwizzle(other) ? std::optional(other) : std::nullopt;
}

/// A select's read of one of its values: `read` where that value is written, and in the rest of `merged`, where the
/// select takes the other value, any selects that keep the swizzle one the target reads: first the component read at
/// the first written channel, then each channel in place, then any one component. None when no filling makes it one:
/// the select would cost moves to gather its operand.
std::optional<Swizzle> FilledRead(const TargetCompiler& target, Swizzle read, ChannelSet written, ChannelSet merged) {
  const auto filled = [&](auto fill) {
    Swizzle swizzle = Swizzle::unused();
    for (int c : merged) swizzle.set(c, written.has(c) ? read[c] : fill(c));
    return swizzle;
  };
  const Swizzle first = filled([&](int) { return read[written.first()]; });
  if (target.isNativeSwizzle(first)) return first;
  if (const Swizzle inPlace = filled([](int c) { return c; }); target.isNativeSwizzle(inPlace)) return inPlace;
  for (int component = 0; component < kChannels; ++component) {
    if (const Swizzle same = filled([&](int) { return component; }); target.isNativeSwizzle(same)) return same;
  }
  return std::nullopt;
}

}  // namespace

bool MergeSingleChannelWithSelect(IRInst* inst) {
  IRInst* previous = inst ? inst->prevValue() : nullptr;
  if (!previous || !previous->isLive() || inst->hasResultModifier() || previous->hasResultModifier()) return false;
  if (inst->isMove() && previous->isMove() && inst->sourceDef(1) == previous->sourceDef(1)) return false;
  const ChannelSet mine = inst->writtenChannels(), theirs = previous->writtenChannels();
  const bool mineSingle = mine.single() >= 0;
  if ((!mineSingle && theirs.single() < 0) || mine == ChannelSet::only(kW) || theirs == ChannelSet::only(kW))
    return false;
  const bool interpolated = previous->is(Category::LoadInterp);
  if (!inst->isMove() || inst->hasExtraSources() || mine.meets(theirs) || inst->dest.mask.hasConstants() ||
      previous->dest.mask.hasConstants() || !inst->source(1).swizzle.positions().covers(mine))
    return false;
  if (!(previous->isMove() && previous->hasSingleUse() && !previous->hasExtraSources()) &&
      !(interpolated && previous->useCount() > 1))
    return false;

  FlowGraph& graph = inst->graph();
  const ChannelSet merged = mine | theirs;
  IROperand other = previous->isMove() ? previous->source(1) : IROperand(previous, Swizzle::identity());
  IROperand own = inst->source(1);
  const std::optional<Swizzle> otherRead = FilledRead(graph.target(), other.swizzle, theirs, merged);
  const std::optional<Swizzle> ownRead = FilledRead(graph.target(), own.swizzle, mine, merged);
  if (!otherRead || !ownRead) return false;
  other.swizzle = *otherRead;
  own.swizzle = *ownRead;

  Swizzle found = Swizzle::identity();
  IRInst* selector = graph.target().findLiteral(graph, FloatLiterals(0, 1, 0, 0), found);
  const int channel = mineSingle ? mine.single() : theirs.single();
  const std::optional<Swizzle> select = selector ? SelectorSwizzle(graph.target(), found, channel) : std::nullopt;
  if (!select) return false;

  // CNDE_V gives its second source where the selector is 0 and its third elsewhere; CNDGT_V its second where the
  // selector is above 0. Either way the one channel reads its own value where the 1.0 is.
  inst->rebuildAs(mineSingle ? Op::CNDE_V : Op::CNDGT_V, {IROperand(selector, select->restricted(merged)), other, own});
  inst->dest.mask = WriteMask(merged);
  TakePrevValueOf(*inst, *previous);
  previous->deleteIfDead();
  return true;
}

bool MergeSameOpWithPrevious(IRInst& inst) {
  IRInst* previous = inst.prevValue();
  if (!previous || !inst.isComponentwise() || previous->op() != inst.op() || !previous->isLive() ||
      inst.writtenChannels().meets(previous->writtenChannels()) || inst.clamp != previous->clamp ||
      inst.resultShift != previous->resultShift || inst.hasExtraSources() || previous->hasExtraSources() ||
      inst.dest.mask.hasConstants() || previous->dest.mask.hasConstants() || !WOnlyMasksAgree(inst, *previous))
    return false;
  const int count = inst.numSources();
  const bool crossed = count == 2 && inst.isCommutative() && inst.sourceDef(1) == previous->sourceDef(2) &&
                       inst.sourceDef(2) == previous->sourceDef(1) && inst.sourceDef(1) != inst.sourceDef(2);
  const TargetCompiler& target = inst.graph().target();
  const ChannelSet theirs = previous->writtenChannels();
  std::array<Swizzle, 3> merged{};
  for (int s = 1; s <= count; ++s) {
    const IROperand& own = inst.source(s);
    const IROperand& other = previous->source(crossed ? 3 - s : s);
    if (own.def() != other.def() || own.neg != other.neg || own.abs != other.abs) return false;
    merged[s - 1] = own.swizzle;
    for (int c : theirs) merged[s - 1].set(c, other.swizzle[c]);
    if (!target.isNativeSwizzle(merged[s - 1])) return false;
  }

  inst.dest.mask = inst.dest.mask.overlaid(previous->dest.mask.restricted(theirs));
  for (int s = 1; s <= count; ++s) inst.source(s).swizzle = merged[s - 1];
  if (IRInst* before = previous->prevValue()) {
    inst.setPrevValue(before);
    inst.prevValueSource().swizzle = previous->prevValueSource().swizzle.restricted(~inst.writtenChannels());
  } else {
    inst.setPrevValue(nullptr);
  }
  previous->deleteIfDead();
  return true;
}

}  // namespace vek::sc
