#include "sc/opt/regalloc/register_groups.h"

#include <algorithm>
#include <utility>

#include "sc/ir/flow_graph.h"
#include "sc/ir/literals.h"
#include "sc/opt/record_walk.h"

namespace vek::sc {
namespace {

bool IsColorExport(const IRInst& inst) {
  return inst.is(Op::EXPORT_V) && inst.dest.file == RegFile::Color && !inst.has(InstFlag::GroupContinues) &&
         !inst.writtenChannels().empty() && !inst.sourceDef(1)->is(Category::Undefined);
}

/// The exports stand side by side, each in a group of its own, so that putting them in order of their targets
/// changes nothing else.
void SortByTarget(IRBlock& block, std::vector<IRInst*>& run) {
  IRInst* after = run.back()->next();
  std::stable_sort(run.begin(), run.end(), [](IRInst* a, IRInst* b) { return a->dest.number < b->dest.number; });
  for (IRInst* inst : run) {
    inst->unlink();
    block.insertBefore(after, inst);
  }
}

/// The copies go in front of the run, one group each, and hold their values only until the exports.
RegisterGroup CopyValues(IRBlock& block, std::span<IRInst* const> exports, IRInst* front) {
  RegisterGroup group;
  FlowGraph& graph = block.graph();
  for (IRInst* exported : exports) {
    const ChannelSet channels = exported->writtenChannels();
    IRInst* copy = graph.newValue(Op::MOV_V, {exported->source(1)}, WriteMask(channels));
    copy->flags.set(InstFlag::NoCoalesce);
    block.insertBefore(front, copy);
    exported->setSource(1, {copy, Swizzle::inPlace(channels)});
    group.push_back(copy);
  }
  return group;
}

void GroupRun(IRBlock& block, std::vector<IRInst*>& run, std::vector<RegisterGroup>& groups) {
  if (run.size() < 2) return;
  SortByTarget(block, run);
  IRInst* front = run.front();
  for (size_t first = 0; first < run.size();) {
    size_t end = first + 1;
    while (end < run.size() && run[end]->dest.number == run[end - 1]->dest.number + 1 &&
           run[end]->writtenChannels() == run[first]->writtenChannels())
      ++end;
    if (end - first > 1) groups.push_back(CopyValues(block, std::span(run).subspan(first, end - first), front));
    first = end;
  }
}

/// The element of a store whose index is known; -1 for any other.
int KnownElement(const IRInst& inst) {
  if (!inst.is(Op::STORE) || inst.dest.file != RegFile::Scratch || inst.has(InstFlag::GroupContinues) ||
      inst.has(InstFlag::SpillAccess) || inst.writtenChannels().empty() || inst.numSources() < 2)
    return -1;
  const IRInst* index = inst.sourceDef(2);
  if (index->is(Category::MemIndex)) return index->memory().element;
  const std::optional<Literal> literal = SourceLiteral(inst, 2, kX);
  return literal ? literal->asInt() : -1;
}

/// Two stores to one element whose masks do not meet become one store of a value that both parts write.
void MergeDisjointStores(IRBlock& block, std::vector<IRInst*>& run) {
  FlowGraph& graph = block.graph();
  for (size_t i = 0; i + 1 < run.size();) {
    IRInst* kept = run[i];
    IRInst* merged = run[i + 1];
    const ChannelSet first = kept->writtenChannels(), second = merged->writtenChannels();
    if (merged->dest.number != kept->dest.number || KnownElement(*merged) != KnownElement(*kept) ||
        first.meets(second)) {
      ++i;
      continue;
    }
    IRInst* low = graph.newValue(Op::MOV_V, {kept->source(1)}, WriteMask(first));
    IRInst* high = graph.newValue(Op::MOV_V, {merged->source(1)}, WriteMask(second));
    high->dest.number = low->dest.number;
    high->setPrevValue(low);
    // Ahead of the whole run, where the copies for the bursts read it.
    block.insertBefore(run.front(), low);
    block.insertBefore(run.front(), high);
    kept->dest.mask = WriteMask(first | second);
    kept->setSource(1, {high, Swizzle::inPlace(first | second)});
    merged->remove();
    run.erase(run.begin() + static_cast<ptrdiff_t>(i) + 1);
  }
}

void GroupStores(IRBlock& block, std::vector<IRInst*>& run, int burst, std::vector<RegisterGroup>& groups) {
  if (run.size() < 2) return;
  IRInst* after = run.back()->next();
  std::stable_sort(run.begin(), run.end(), [](IRInst* a, IRInst* b) {
    return std::pair(a->dest.number, KnownElement(*a)) < std::pair(b->dest.number, KnownElement(*b));
  });
  for (IRInst* inst : run) {
    inst->unlink();
    block.insertBefore(after, inst);
  }
  MergeDisjointStores(block, run);
  const auto continues = [&](size_t first, size_t i) {
    return run[i]->dest.number == run[first]->dest.number && KnownElement(*run[i]) == KnownElement(*run[i - 1]) + 1 &&
           run[i]->writtenChannels() == run[first]->writtenChannels();
  };
  for (size_t first = 0; first < run.size();) {
    size_t end = first + 1;
    while (end < run.size() && end - first < static_cast<size_t>(burst) && continues(first, end)) ++end;
    if (end - first > 1) groups.push_back(CopyValues(block, std::span(run).subspan(first, end - first), run.front()));
    first = end;
  }
}

bool IsPlainRingExport(const IRInst& inst) {
  return inst.is(Op::EXPORT_RING) && inst.numSources() == 1 && !inst.has(InstFlag::GroupContinues) &&
         !inst.writtenChannels().empty() && !inst.sourceDef(1)->is(Category::Undefined);
}

/// A run of instructions that stand side by side in a block.
struct Run {
  IRBlock* block;
  std::vector<IRInst*> members;
};

/// Gives each ring export to an even slot, with the export to the next slot behind it, copies of their values.
void PairRingExports(FlowGraph& graph, std::vector<RegisterGroup>& groups) {
  if (!graph.isVertex() || !graph.isOptionEnabled(Option::PairRingExports)) return;
  for (IRBlock* block : graph.blocks()) {
    IRInst* previous = nullptr;
    for (IRInst* inst : block->instructions()) {
      IRInst* first = std::exchange(previous, IsPlainRingExport(*inst) ? inst : nullptr);
      if (!previous || !first) continue;
      const int slot = first->memory().element;
      if (slot < 0 || slot % 2 != 0 || inst->memory().element != slot + 1 ||
          inst->writtenChannels() != first->writtenChannels())
        continue;
      IRInst* const pair[] = {first, inst};
      groups.push_back(CopyValues(*block, pair, first));
      previous = nullptr;
    }
  }
}

/// Adds `inst` to the run if it belongs there; otherwise the run ends, and is kept if it could make a group.
void Extend(Run& run, IRInst* inst, bool belongs, std::vector<Run>& runs) {
  if (belongs) {
    run.members.push_back(inst);
    return;
  }
  if (run.members.size() >= 2) runs.push_back({run.block, std::move(run.members)});
  run.members.clear();
}

}  // namespace

std::vector<RegisterGroup> FindRegisterGroups(FlowGraph& graph) {
  std::vector<RegisterGroup> groups;
  PairRingExports(graph, groups);
  const bool exports = graph.isPixel() && graph.isOptionEnabled(Option::GroupExports);
  // Only a program that has had a memory access can have a store.
  const bool stores =
      graph.isOptionEnabled(Option::MergeIndexedAccesses) && graph.flags.any(GraphFlag::HasMemoryAccess);
  if (!exports && !stores) return groups;
  // One walk, with the records asked for ahead, finds the runs of both kinds. The copies that the exports take go in
  // front of their run, where no run of stores can lie on both sides of them, so the runs of stores are what they would
  // be after the exports.
  std::vector<Run> exportRuns, storeRuns;
  for (IRBlock* block : graph.blocks()) {
    Run exportRun{block, {}}, storeRun{block, {}};
    ListRunAhead ahead(*block);
    for (IRInst* inst : block->instructions()) {
      ahead.step();
      if (exports) Extend(exportRun, inst, IsColorExport(*inst), exportRuns);
      if (stores) Extend(storeRun, inst, KnownElement(*inst) >= 0, storeRuns);
    }
    Extend(exportRun, nullptr, false, exportRuns);
    Extend(storeRun, nullptr, false, storeRuns);
  }
  for (Run& run : exportRuns) GroupRun(*run.block, run.members, groups);
  const int burst = graph.context().limits().storeBurst;
  for (Run& run : storeRuns) GroupStores(*run.block, run.members, burst, groups);
  return groups;
}

}  // namespace vek::sc
