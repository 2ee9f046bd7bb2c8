#pragma once

#include <vector>

#include "sc/ir/block.h"
#include "sc/ir/tracing.h"

/// What instructions read and write in general registers, as the scheduler and the register allocator see it.
///
/// Once `BuildValueGroups` has run, all that one source reads lies in one register, the one that its definition
/// names, and a previous value only leads to the other definitions of that register.
namespace vek::sc {

/// The definition that supplies a component of `def`; null when it is undefined.
inline IRInst* ProducerOf(IRInst* def, int component) {
  while (def && def->hasUnpinnedRegDest() && !def->writesChannel(component)) def = EarlierDefinition(*def);
  return def && !def->is(Category::Undefined) ? def : nullptr;
}

/// A definition that is a way of writing an operand: its sources are read by its users, when they issue.
inline bool IsFoldedOperand(const IRInst& def) {
  return def.is(Category::Mix) || def.isPresubOp() || def.isSpecialRegProjection();
}

inline bool HasCode(const IRInst& inst) { return !inst.has(InstFlag::NoCode); }

/// Tells physical and virtual registers apart.
inline int RegisterKey(const IRInst& def) {
  constexpr int kFirstVirtual = 1024;
  return def.has(InstFlag::FixedRegister) ? def.dest.number : kFirstVirtual + def.dest.number;
}

/// Whether the register that `def` names is kept from the allocator.
bool IsExcludedFromAllocation(const IRInst& def);

/// A value in a register of a relatively addressed range, which belongs to that range for the whole program. Asked of
/// every read by the allocator; few values have a fixed register, so that test comes first and inline.
inline bool IsInIndexedRange(const IRInst& def) {
  return def.has(InstFlag::FixedRegister) && def.hasUnpinnedRegDest() && IsExcludedFromAllocation(def);
}

/// The last source that holds a value: a store of several registers reads the ones behind the first through sources
/// of its own, behind the opcode's.
inline int LastValueSource(const IRInst& inst) {
  return inst.numSources() + (inst.isStoreOp() ? inst.extraCount() : 0);
}

/// Calls `visit(reader, i)` for each source that `inst` reads when it issues; the reader is `inst` or an operand
/// folded into it.
template <class Visit>
void ForEachReadSource(IRInst& inst, Visit&& visit) {
  for (int i = 1; i <= inst.lastReadSource(); ++i) {
    IRInst* def = inst.sourceDef(i);
    if (def && IsFoldedOperand(*def)) {
      ForEachReadSource(*def, visit);
    } else if (def && i <= LastValueSource(inst)) {
      visit(inst, i);
    }
  }
}

struct RegisterRead {
  IRInst* reader;
  int source;
  IRInst* producer;
  int channel;
};

/// Calls `visit(RegisterRead)` for each channel of a general register that `inst` reads, a conditional move's
/// previous value in the channels that it writes among them.
template <class Visit>
void ForEachRegisterRead(IRInst& inst, Visit&& visit) {
  ForEachReadSource(inst, [&](IRInst& reader, int i) {
    IRInst* def = reader.sourceDef(i);
    for (int c : reader.source(i).swizzle.components()) {
      IRInst* producer = def->has(InstFlag::FixedRegister) ? def : ProducerOf(def, c);
      if (producer && producer->hasUnpinnedRegDest()) visit(RegisterRead{&reader, i, producer, c});
    }
  });
  if (!inst.readsPrevValueWhereWritten()) return;
  IRInst* previous = inst.prevValue();
  for (int c : inst.writtenChannels()) {
    IRInst* producer = previous->has(InstFlag::FixedRegister) ? previous : ProducerOf(previous, c);
    if (producer && producer->hasUnpinnedRegDest()) visit(RegisterRead{&inst, inst.lastSource(), producer, c});
  }
}

/// Instructions that issue together: all of them read before any of them writes.
using IssueGroup = std::vector<IRInst*>;

/// The code of a scheduled block.
std::vector<IssueGroup> IssueGroupsOf(const IRBlock& block);
/// The group in which a scheduled instruction issues.
IssueGroup IssueGroupOf(IRInst& inst);

/// What a source that reads the result of an unmodified move reads when it reads the move's own source instead.
IROperand ReadThroughMove(const IROperand& source, const IRInst& move);

/// Where code goes that is to run last in a block: in front of a header's test.
IRInst* EndOfCode(IRBlock& block);

/// A move of one channel into a new temporary, not yet in a block.
IRInst* NewChannelCopy(FlowGraph& graph, const IROperand& value, int component, int channel);

}  // namespace vek::sc
