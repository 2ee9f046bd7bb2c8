/*
 * Finds issue groups from instruction order, where a flag on one instruction ties the next one
 * with code to it, and builds operands and single-channel moves that replace a read.
 */
#include "sc/opt/value_reads.h"

#include "sc/ir/flow_graph.h"

namespace vek::sc {

bool IsExcludedFromAllocation(const IRInst& def) { return !def.graph().physicalRegisters.isUsable(def.dest.number); }

std::vector<IssueGroup> IssueGroupsOf(const IRBlock& block) {
  std::vector<IssueGroup> groups;
  bool continues = false;
  for (IRInst* inst : block.instructions()) {
    if (!HasCode(*inst)) continue;
    if (!continues) groups.emplace_back();
    groups.back().push_back(inst);
    // Instructions without code never get here, so one that lies between two tied instructions
    // does not split their group.
    continues = inst->has(InstFlag::GroupContinues);
  }
  return groups;
}

IssueGroup IssueGroupOf(IRInst& inst) {
  IRInst* first = &inst;
  for (IRInst* at = inst.prev(); !at->isMarker(); at = at->prev()) {
    if (!HasCode(*at)) continue;
    // The flag sits on the earlier of two tied instructions, so the walk back asks the neighbour
    // and not `inst`.
    if (!at->has(InstFlag::GroupContinues)) break;
    first = at;
  }
  IssueGroup group;
  for (IRInst* at = first; !at->isMarker(); at = at->next()) {
    if (!HasCode(*at)) continue;
    group.push_back(at);
    if (!at->has(InstFlag::GroupContinues)) break;
  }
  return group;
}

IROperand ReadThroughMove(const IROperand& source, const IRInst& move) {
  IROperand operand = move.source(1).swizzled(source.swizzle);
  // Overwriting the modifiers loses nothing only because the move itself is unmodified.
  operand.neg = source.neg;
  operand.abs = source.abs;
  return operand;
}

IRInst* EndOfCode(IRBlock& block) {
  auto* header = block.as<IfHeaderBlock>();
  return header ? header->condition : block.endMarker();
}

IRInst* NewChannelCopy(FlowGraph& graph, const IROperand& value, int component, int channel) {
  IRInst* copy = graph.newValue(Op::MOV_V, {value}, WriteMask::only(channel));
  // With component 2 and channel 0, the copy reads z and writes x.
  copy->source(1).swizzle = Swizzle::replicate(component).restricted(ChannelSet::only(channel));
  return copy;
}

}  // namespace vek::sc
