#include "sc/opt/regalloc/live_ranges.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "sc/ir/flow_graph.h"
#include "sc/opt/record_walk.h"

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

LiveRanges::LiveRanges(FlowGraph& graph, Follow follow, const FirstVisit& firstVisit)
    : graph_(graph), follow_(follow), rangeOfKey_(graph.context().scratchArena()) {
  CompilerArena& scratch = graph.context().scratchArena();
  blocks_.resize(graph.blockIdLimit(), BlockSets(scratch));
  std::vector<Placed> placed;
  recordCode(firstVisit, placed);
  for (IRBlock* block : graph.blocks()) findFollowers(*block);
  groupStarts_.push_back(static_cast<int>(members_.size()));
  numberRanges(placed);
  nameRanges();
  // The channels written so far in the block being looked at; cleared again behind each block.
  ArenaBitVector written(scratch, count() * kChannels);
  for (IRBlock* block : graph.blocks()) findBlockSets(*block, written);
  if (follow_ != Follow::AllRanges) dropCode();
  solve();
}

/// One walk over the code notes every register that needs a place, in order, and what each instruction reads and
/// writes, by the registers' keys: their ranges are known only once the walk has seen them all.
void LiveRanges::recordCode(const FirstVisit& firstVisit, std::vector<Placed>& placed) {
  for (IRBlock* block : graph_.blocks()) {
    BlockSets& sets = setsOf(block);
    sets.firstGroup = static_cast<int>(groupStarts_.size());
    bool open = false;
    // A cursor runs ahead along the list, so that the records come in while the walk reads those behind it.
    ListRunAhead ahead(*block);
    for (IRInst* inst : block->instructions()) {
      ahead.step();
      if (firstVisit) firstVisit(*inst);
      recordInstruction(*inst, open, placed);
    }
    sets.endGroup = static_cast<int>(groupStarts_.size());
  }
}

void LiveRanges::recordInstruction(IRInst& inst, bool& open, std::vector<Placed>& placed) {
  const bool needsPlace = NeedsPlace(inst);
  if (needsPlace) placed.push_back({RegisterKey(inst), inst.has(InstFlag::FixedRegister) ? inst.dest.number : -1});
  const bool plainMove = follow_ == Follow::AllRanges && inst.isMove() && inst.isUnmodified();
  if (plainMove) plainMoves_.push_back(&inst);
  if (follow_ == Follow::AllRanges) recordPlacements(inst, needsPlace);
  if (!HasCode(inst)) return;
  if (!std::exchange(open, true)) groupStarts_.push_back(static_cast<int>(members_.size()));
  open = inst.has(InstFlag::GroupContinues);
  Member& member = members_.emplace_back(Member{.inst = &inst,
                                                .written = needsPlace ? RegisterKey(inst) : kNoKey,
                                                .copied = -1,
                                                .firstRead = static_cast<int>(reads_.size()),
                                                .readCount = 0,
                                                .channels = inst.writtenChannels(),
                                                .flags = inst.flags});
  ForEachRegisterRead(inst, [&](const RegisterRead& read) {
    if (NeedsPlace(*read.producer)) reads_.push_back({RegisterKey(*read.producer), read.channel});
  });
  member.readCount = static_cast<int>(reads_.size()) - member.firstRead;
  // Whether a plain move copies its source; `nameRanges` checks the rest.
  if (plainMove && !inst.has(InstFlag::NoCoalesce) && inst.sourceDef(1)->hasUnpinnedRegDest()) member.copied = kNoKey;
}

/// The walk reads the sources here anyway, so giving out registers later needs to touch only what it writes.
void LiveRanges::recordPlacements(IRInst& inst, bool needsPlace) {
  if (needsPlace) placements_.push_back({&inst, RegisterKey(inst)});
  for (const IROperand& source : inst.sources()) {
    IRInst* def = source.def();
    if (def && !def->isLive() && NeedsPlace(*def)) placements_.push_back({def, RegisterKey(*def)});
  }
}

/// Numbers the ranges in the order in which their registers first appear. Registers are looked up by key in a plain
/// table, so that neighbouring reads look up neighbouring entries. Virtual registers are numbered below the graph's
/// instruction limit, so the table takes a few bytes for each instruction that the graph has made; a key beyond
/// that goes to the hash table.
void LiveRanges::numberRanges(std::span<const Placed> placed) {
  int lowest = 0, highest = -1;
  for (const Placed& inst : placed) {
    lowest = std::min(lowest, inst.key);
    highest = std::max(highest, inst.key);
  }
  // Room for the physical registers, whose keys come before those of the virtual ones.
  constexpr int kPhysicalKeys = 4096;
  if (lowest >= 0 && highest < kPhysicalKeys + graph_.instIdLimit()) {
    rangeOfNumber_.assign(static_cast<size_t>(highest + 1), -1);
  }
  for (const Placed& inst : placed) {
    const bool inTable = inst.key >= 0 && inst.key < std::ssize(rangeOfNumber_);
    if (inTable ? rangeOfNumber_[inst.key] >= 0 : !rangeOfKey_.tryEmplace(inst.key, count()).second) continue;
    if (inTable) rangeOfNumber_[inst.key] = count();
    fixedRegisters_.push_back(inst.fixedRegister);
  }
}

int LiveRanges::rangeOfKey(int key) const {
  if (key >= 0 && key < std::ssize(rangeOfNumber_)) return rangeOfNumber_[key];
  const int* found = rangeOfKey_.find(key);
  return found ? *found : -1;
}

int LiveRanges::rangeOf(const IRInst& def) const { return NeedsPlace(def) ? rangeOfKey(RegisterKey(def)) : -1; }

/// Turns the walk's keys into ranges. A read of a register that no instruction places needs no place either.
void LiveRanges::nameRanges() {
  size_t kept = 0;
  for (Member& member : members_) {
    const int firstRead = static_cast<int>(kept);
    for (const RangeChannel& read : std::span(reads_).subspan(member.firstRead, member.readCount)) {
      if (const int range = rangeOfKey(read.range); range >= 0) reads_[kept++] = {range, read.channel};
    }
    member.firstRead = firstRead;
    member.readCount = static_cast<int>(kept) - firstRead;
    member.written = member.written == kNoKey ? -1 : rangeOfKey(member.written);
    const bool copies = member.copied == kNoKey && member.written >= 0 && member.readCount > 0 &&
                        member.readCount == member.channels.count();
    member.copied = copies ? reads_[firstRead].range : -1;
  }
  reads_.resize(kept);
  for (Placement& placement : placements_) placement.range = rangeOfKey(placement.range);
}

/// Inputs have no code to define them, so they are live from the very start.
void LiveRanges::findBlockSets(IRBlock& block, ArenaBitVector& written) {
  BlockSets& sets = setsOf(&block);
  std::vector<int> readFirst, defined;
  const Groups groups = groupsOf(block);
  for (int g = 0; g < groups.size(); ++g) {
    for (const Member& member : groups[g]) {
      for (const RangeChannel& read : readsOf(member)) {
        if (follows(read.range) && !written.test(read.bit())) readFirst.push_back(read.bit());
      }
    }
    // All of a group reads before any of it writes.
    for (const Member& member : groups[g]) {
      if (member.written < 0 || !follows(member.written)) continue;
      for (int c : member.channels) {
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

void LiveRanges::dropCode() {
  for (BlockSets& sets : blocks_) sets.firstGroup = sets.endGroup = 0;
  placements_ = {};
  plainMoves_ = {};
  members_ = {};
  reads_ = {};
  groupStarts_ = {};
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
