#include "sc/opt/regalloc/live_ranges.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "sc/ir/flow_graph.h"

namespace vek::sc {
namespace {

bool NeedsPlace(const IRInst& def) { return def.hasUnpinnedRegDest() && !IsInIndexedRange(def); }

/// Replaces the set's bits with `bits` (rising, a superset of them). Room grows by doubling, so what an arena
/// cannot take back stays within a small multiple of the final set.
void Store(ArenaVector<int>& set, const std::vector<int>& bits) {
  if (bits.size() > set.capacity()) set.reserve(std::max(bits.size(), 2 * set.capacity()));
  set.assign(bits.begin(), bits.end());
}

/// `set |= more`; true when any bit was new. `merged` is room to work in.
bool Unite(ArenaVector<int>& set, std::span<const int> more, std::vector<int>& merged) {
  merged.clear();
  std::set_union(set.begin(), set.end(), more.begin(), more.end(), std::back_inserter(merged));
  if (merged.size() == set.size()) return false;
  Store(set, merged);
  return true;
}

}  // namespace

LiveRanges::LiveRanges(FlowGraph& graph, Follow follow)
    : graph_(graph), follow_(follow), rangeOfKey_(graph.context().scratchArena()) {
  numberRanges();
  CompilerArena& scratch = graph.context().scratchArena();
  blocks_.resize(graph.blockIdLimit(), BlockSets(scratch));
  // The channels written so far in the block being scanned; cleared again behind each block.
  ArenaBitVector written(scratch, count() * kChannels);
  for (IRBlock* block : graph.blocks()) {
    scanBlock(*block, written);
    findFollowers(*block);
  }
  solve();
}

void LiveRanges::numberRanges() {
  graph_.forEachInstruction([&](IRInst* inst) {
    if (!NeedsPlace(*inst) || !rangeOfKey_.tryEmplace(RegisterKey(*inst), count()).second) return;
    fixedRegisters_.push_back(inst->has(InstFlag::FixedRegister) ? inst->dest.number : -1);
  });
}

int LiveRanges::rangeOf(const IRInst& def) const {
  const int* found = NeedsPlace(def) ? rangeOfKey_.find(RegisterKey(def)) : nullptr;
  return found ? *found : -1;
}

/// Inputs have no code to define them, so they are live from the very start.
void LiveRanges::scanBlock(IRBlock& block, ArenaBitVector& written) {
  BlockSets& sets = setsOf(&block);
  std::vector<int> readFirst, defined;
  for (const IssueGroup& instructions : IssueGroupsOf(block)) {
    Group& group = sets.groups.emplace_back();
    for (IRInst* inst : instructions) {
      group.push_back({inst, rangeOf(*inst), {}});
      ForEachRegisterRead(*inst, [&](const RegisterRead& read) {
        const RangeChannel used{rangeOf(*read.producer), read.channel};
        if (used.range < 0) return;
        group.back().reads.push_back(used);
        if (follows(used.range) && !written.test(used.bit())) readFirst.push_back(used.bit());
      });
    }
    for (const Member& member : group) {
      if (member.written < 0 || !follows(member.written)) continue;
      for (int c : member.inst->writtenChannels()) {
        const int bit = RangeChannel{member.written, c}.bit();
        if (!written.test(bit)) defined.push_back(bit);
        written.set(bit);
      }
    }
  }
  for (int bit : defined) written.clear(bit);
  std::ranges::sort(defined);
  std::ranges::sort(readFirst);
  readFirst.erase(std::unique(readFirst.begin(), readFirst.end()), readFirst.end());
  Store(sets.defined, defined);
  Store(sets.liveIn, readFirst);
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
  std::vector<int> merged, passedThrough;
  for (bool changed = true; changed;) {
    changed = false;
    for (IRBlock* block : graph_.reverseBlocks()) {
      BlockSets& sets = setsOf(block);
      for (IRBlock* follower : sets.followers) Unite(sets.liveOut, setsOf(follower).liveIn, merged);
      passedThrough.clear();
      std::ranges::set_difference(sets.liveOut, sets.defined, std::back_inserter(passedThrough));
      changed |= Unite(sets.liveIn, passedThrough, merged);
    }
  }
}

}  // namespace vek::sc
