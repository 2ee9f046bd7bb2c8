#include "sc/opt/regalloc/live_ranges.h"

#include <utility>

#include "sc/ir/flow_graph.h"

namespace vek::sc {
namespace {

bool NeedsPlace(const IRInst& def) { return def.hasUnpinnedRegDest() && !IsInIndexedRange(def); }

}  // namespace

LiveRanges::LiveRanges(FlowGraph& graph) : graph_(graph) {
  numberRanges();
  const ArenaBitVector empty(graph.context().scratchArena(), count() * kChannels);
  blocks_.resize(graph.blockIdLimit(), {{}, empty, empty, empty, {}});
  for (IRBlock* block : graph.blocks()) {
    scanBlock(*block);
    findFollowers(*block);
  }
  solve();
}

void LiveRanges::numberRanges() {
  graph_.forEachInstruction([&](IRInst* inst) {
    if (!NeedsPlace(*inst) || !rangeOfKey_.emplace(RegisterKey(*inst), count()).second) return;
    fixedRegisters_.push_back(inst->has(InstFlag::FixedRegister) ? inst->dest.number : -1);
  });
}

int LiveRanges::rangeOf(const IRInst& def) const {
  const auto found = NeedsPlace(def) ? rangeOfKey_.find(RegisterKey(def)) : rangeOfKey_.end();
  return found == rangeOfKey_.end() ? -1 : found->second;
}

/// Inputs have no code to define them, so they are live from the very start.
void LiveRanges::scanBlock(IRBlock& block) {
  BlockSets& sets = setsOf(&block);
  for (const IssueGroup& instructions : IssueGroupsOf(block)) {
    Group& group = sets.groups.emplace_back();
    for (IRInst* inst : instructions) {
      group.push_back({inst, rangeOf(*inst), {}});
      ForEachRegisterRead(*inst, [&](const RegisterRead& read) {
        const RangeChannel used{rangeOf(*read.producer), read.channel};
        if (used.range < 0) return;
        group.back().reads.push_back(used);
        if (!sets.defined.test(used.bit())) sets.liveIn.set(used.bit());
      });
    }
    for (const Member& member : group) {
      if (member.written < 0) continue;
      for (int c : member.inst->writtenChannels()) sets.defined.set(RangeChannel{member.written, c}.bit());
    }
  }
}

void LiveRanges::findFollowers(IRBlock& block) {
  if (block.is(BlockKind::Any)) protectOtherLanes(block);
  const auto* loop = block.as<LoopHeaderBlock>();
  for (IRBlock* successor : block.successors) {
    const bool neverTaken = loop && loop->form == LoopForm::While && successor == loop->footer->next();
    if (!neverTaken) setsOf(&block).followers.push_back(successor);
  }
}

/// The block also runs for lanes that have taken or will take the other arms of the ifs around it: it must not
/// write what they need, and they must keep what it reads.
void LiveRanges::protectOtherLanes(IRBlock& wholeQuadBlock) {
  bool inSecondArm = false;
  for (IRBlock* block = &wholeQuadBlock; block; block = block->prev()) {
    if (auto* closed = block->as<IfFooterBlock>()) {
      block = closed->header;
    } else if (auto* header = block->as<IfHeaderBlock>()) {
      if (inSecondArm) setsOf(header->secondArm->prev()).followers.push_back(&wholeQuadBlock);
      setsOf(&wholeQuadBlock)
          .followers.push_back(std::exchange(inSecondArm, false) ? header->footer : header->secondArm);
    }
    const auto* opener = block->predecessor() ? block->predecessor()->as<IfHeaderBlock>() : nullptr;
    inSecondArm |= opener && opener->secondArm == block;
  }
}

void LiveRanges::solve() {
  for (bool changed = true; changed;) {
    changed = false;
    for (IRBlock* block : graph_.reverseBlocks()) {
      BlockSets& sets = setsOf(block);
      for (IRBlock* follower : sets.followers) sets.liveOut.orWith(setsOf(follower).liveIn);
      changed |= sets.liveIn.unionWithMaskedBits(sets.liveOut, sets.defined);
    }
  }
}

}  // namespace vek::sc
