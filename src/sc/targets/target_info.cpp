#include "sc/targets/target_info.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "sc/ir/flow_graph.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {

bool TargetInfo::isOrderingExempt(const IRInst& inst) const { return RegFileIsPositionLike(inst.dest.file); }

void TargetInfo::readSplitProduct(IRInst& dot, const DotPart& part) {
  FlowGraph& graph = dot.graph();
  dot.setSource(2 * part.product + 1, graph.resultOf(part.inst, Swizzle::replicate(part.channel)));
  dot.setSource(2 * part.product + 2, graph.literals.operandFor(1.0f));
  if (part.addend >= 0) {
    dot.setSource(2 * part.addend + 1, graph.literals.operandFor(0.0f));
    dot.setSource(2 * part.addend + 2, graph.literals.operandFor(0.0f));
  }
  dot.dropUnwrittenChannelReads();
}

int TargetInfo::chooseResultChannel(const IRInst& inst) const { return inst.writtenChannels().first(); }

bool TargetInfo::selectPriorityMode(const BlockShape& shape) const {
  constexpr int kMany = 16;
  if (context_.retry.minimiseRegisters) return false;
  if (context_.retry.maximiseParallelism || shape.widestFetchLevel >= kMany) return true;
  return shape.longestPath >= kMany && 4 * shape.longestPath < shape.estimatedCycles;
}

void TargetInfo::account(const IRInst& inst, UnitUsage usage, bool eitherUnit, int step) {
  if (usage != UnitUsage::WholeGroup && eitherUnit) {
    counts_.eitherUnit += step;
  } else {
    if (usage == UnitUsage::First || usage == UnitUsage::WholeGroup) counts_.firstUnit += step;
    if (usage == UnitUsage::Second || usage == UnitUsage::WholeGroup) counts_.secondUnit += step;
  }
  if (!inst.hasUnpinnedRegDest()) return;
  for (int c : inst.writtenChannels()) counts_.channels[c] += step;
}

int TargetInfo::estimatedCycles() const {
  const int first = counts_.firstUnit, second = counts_.secondUnit, either = counts_.eitherUnit;
  return std::abs(first - second) > either ? std::max(first, second) : (first + second + either) / 2;
}

int TargetInfo::cyclesWithNode(const ScheduleNodeBase& node) const {
  const auto [either, first, second] = node.pathWeights;
  if (counts_.firstUnit > counts_.secondUnit + counts_.eitherUnit) return either + second;
  if (counts_.secondUnit > counts_.firstUnit + counts_.eitherUnit) return either + first;
  return either + first + second;
}

int TargetInfo::cyclesWithNodeSplit(const ScheduleNodeBase& node) const {
  const int first = counts_.firstUnit, second = counts_.secondUnit, either = counts_.eitherUnit;
  const auto [low, high] = std::minmax(first, second);
  if (high - low + 2 <= either) return (first + second + either + 1) / 2;
  if (node.usage == UnitUsage::WholeGroup) return high;
  if (node.eitherUnit) return low;
  if (node.usage == UnitUsage::None) return 0;
  return node.usage == UnitUsage::First ? first : second;
}

bool TargetInfo::reserveConstantLine(int buffer, int index, std::span<ConstantLine> lines) const {
  constexpr int kSize = ConstantLine::kSize;
  const bool mayWiden = context_.target().limits().constantsPerBank == 2 * kSize;
  for (ConstantLine& line : lines) {
    if (line.buffer < 0 || (line.buffer != buffer && !constantBuffersRelated(line.buffer, buffer))) continue;
    const bool usable = line.buffer == buffer || allowsSharedConstantLine();
    if (index >= line.base && index < line.base + line.size) return usable;
    if (!mayWiden || line.size != kSize || index < line.base - kSize || index >= line.base + 2 * kSize) continue;
    if (!usable) return false;
    if (index < line.base) line.base -= kSize;
    line.size = 2 * kSize;
    return true;
  }
  const auto free = std::find_if(lines.begin(), lines.end(), [](const ConstantLine& line) { return line.buffer < 0; });
  if (free == lines.end()) return false;
  *free = {buffer, index / kSize * kSize, kSize};
  return true;
}

IRInst* InsertSourceCopy(IRInst& inst, int i) {
  const IROperand old = inst.source(i);
  const ChannelSet read = i > inst.lastReadSource() ? ~inst.writtenChannels() : inst.sourceComponentsRead(i);
  IROperand value = old;
  value.swizzle = Swizzle::inPlace(read);
  IRInst* copy = inst.graph().newValue(Op::MOV_V, {value}, read);
  copy->liveChannels = read;
  copy->flags.set(InstFlag::FeedsPosition, inst.has(InstFlag::FeedsPosition));
  inst.block()->insertBefore(&inst, copy);
  inst.setSource(i, inst.graph().resultOf(copy, old.swizzle));
  return copy;
}

IRInst* SplitByChannel(IRInst& inst) {
  IRInst* first = nullptr;
  while (inst.writtenChannels().count() > 1) {
    const ChannelSet channel = ChannelSet::only(inst.writtenChannels().first());
    IRInst* part = inst.clone();
    part->dest.mask = inst.dest.mask.restricted(channel);
    part->liveChannels &= channel;
    part->dropUnwrittenChannelReads();
    inst.block()->insertBefore(&inst, part);
    inst.dest.mask = inst.dest.mask.restricted(~channel);
    inst.liveChannels -= channel;
    inst.setPrevValue(part);
    inst.prevValueSource().swizzle.set(channel.first(), channel.first());
    if (!first) first = part;
  }
  inst.dropUnwrittenChannelReads();
  return first ? first : &inst;
}

void SplitPhiByChannel(IRInst& phi) {
  while (phi.writtenChannels().count() > 1) {
    IRInst* part = phi.clone();
    part->dest.mask = WriteMask::only(phi.writtenChannels().first());
    phi.dest.mask = phi.writtenChannels() - part->writtenChannels();
    part->setPhiPart(phi.phiPart());
    phi.setPhiPart(part);
    phi.block()->insertBefore(&phi, part);
  }
}

}  // namespace vek::sc
