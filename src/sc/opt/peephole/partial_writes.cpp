#include "sc/opt/peephole/partial_writes.h"

#include <array>

#include "sc/ir/flow_graph.h"
#include "sc/options.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

/// With the alpha channel split off, a write of w alone stays apart from one of the other channels.
bool WOnlyMasksAgree(const IRInst& a, const IRInst& b) {
  const auto wOnly = [](const IRInst& inst) { return inst.writtenChannels() == ChannelSet::only(kW); };
  return !a.graph().isOptionEnabled(Option::SplitAlphaChannel) || wOnly(a) == wOnly(b);
}

}  // namespace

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
