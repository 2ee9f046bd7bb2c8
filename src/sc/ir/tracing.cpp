/*
 * Walks back through partial writes, with EarlierDefinition as the step that the channel walks
 * share.
 */
#include "sc/ir/tracing.h"

namespace vek::sc {

IRInst* EarlierDefinition(const IRInst& inst) {
  if (inst.isPhi()) return inst.phiPart();
  return inst.isStoreOp() && inst.lastSource() >= 3 ? inst.sourceDef(3) : inst.prevValue();
}

ChannelSource TraceChannelSource(IRInst* def, int channel) {
  // Every step leads to an instruction that dominates the last, so the walk ends.
  while (def && channel < kChannels) {
    if (!def->writesChannel(channel)) {
      def = EarlierDefinition(*def);
    } else if (def->isLive()) {
      return {def, channel};
    } else if (def->isMove()) {
      // With a source swizzle of yxzw, channel 0 continues as channel 1; a selector of kChannels
      // or more ends the walk with an empty result.
      channel = def->source(1).swizzle[channel];
      def = def->sourceDef(1);
    } else {
      break;
    }
  }
  return {};
}

ChannelSet ChannelsWrittenInChain(const IRInst* def) {
  ChannelSet written;
  for (; def && !def->is(Category::Undefined) && written != ChannelSet::all(); def = EarlierDefinition(*def))
    written |= def->writtenChannels();
  return written;
}

bool IsSourceDefinedInGroup(const IRInst& inst, int i) {
  // The flag marks a member that another follows, so the first instruction back without it ends
  // the group before.
  for (const IRInst* member = inst.prev(); member->has(InstFlag::GroupContinues); member = member->prev()) {
    if (member->isLive() && member == inst.sourceDef(i)) return true;
  }
  return false;
}

}  // namespace vek::sc
