#pragma once

#include "sc/ir/instruction.h"

/// Following values through partial writes, in a graph whose sources name definitions.
namespace vek::sc {

struct ChannelSource {
  IRInst* inst = nullptr;  ///< Null when nothing defines the channel.
  int channel = 0;
};

/// The next link of a chain of partial writes: the previous value, the memory that a store
/// leaves alone, or the next part of a split phi.
IRInst* EarlierDefinition(const IRInst& inst);

/// The live instruction that produces a channel of `def`. Moves that the allocator has taken out
/// are looked through.
ChannelSource TraceChannelSource(IRInst* def, int channel);

/// The channels that `def` and the chain behind it write.
ChannelSet ChannelsWrittenInChain(const IRInst* def);

/// Whether source i is defined earlier in the instruction's own issue group.
bool IsSourceDefinedInGroup(const IRInst& inst, int i);

}  // namespace vek::sc
