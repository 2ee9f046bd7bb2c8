#include "sc/opt/sched/early_registers.h"

#include <algorithm>
#include <memory>

#include "sc/ir/flow_graph.h"
#include "sc/opt/regalloc/live_ranges.h"
#include "sc/opt/sched/dependence_graph.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

constexpr int kOutlivesBlock = -1;

/// Its value dies in its own block, so that nothing beyond the block needs to know where it is.
bool TakesEarlyRegister(const IRInst& inst) {
  return inst.hasUnpinnedRegDest() && !inst.has(InstFlag::FixedRegister | InstFlag::Global) && !inst.isPhi() &&
         !inst.writtenChannels().empty();
}

}  // namespace

std::unique_ptr<EarlyRegisters> EarlyRegisters::ForProgram(FlowGraph& graph) {
  // Minimising registers leaves every choice to the allocator, which sees the whole program.
  if (!graph.isOptionEnabled(Option::EarlyRegisters) || graph.context().retry.minimiseRegisters) return nullptr;
  std::vector<int> usable;
  for (int reg = 0; reg < graph.target().tempRegisterCount(); ++reg) {
    if (graph.physicalRegisters.isUsable(reg)) usable.push_back(reg);
  }
  const LiveRanges live(graph, LiveRanges::Follow::FixedRegisters);
  std::vector<std::vector<Channel>> placedLiveOut(graph.blockIdLimit());
  // A phi's reads are not code yet: the copies that take their place later may come anywhere.
  std::vector<Channel> readByPhis;
  for (IRBlock* block : graph.blocks()) {
    for (IRInst* phi : block->phis()) {
      ForEachRegisterRead(*phi, [&](const RegisterRead& read) {
        if (IsPlaced(*read.producer)) readByPhis.emplace_back(read.producer->dest.number, read.channel);
      });
    }
  }
  for (const IRBlock* block : graph.blocks()) {
    for (int bit : live.liveOut(*block)) {
      const int reg = live.fixedRegister(bit / kChannels);
      if (reg >= 0) placedLiveOut[block->id()].emplace_back(reg, bit % kChannels);
    }
  }
  return std::unique_ptr<EarlyRegisters>(
      new EarlyRegisters(std::move(usable), std::move(placedLiveOut), std::move(readByPhis)));
}

EarlyRegisters::EarlyRegisters(std::vector<int> usable, std::vector<std::vector<Channel>> placedLiveOut,
                               std::vector<Channel> readByPhis)
    : usable_(std::move(usable)),
      placedLiveOut_(std::move(placedLiveOut)),
      readByPhis_(std::move(readByPhis)),
      owners_(usable_.size()),
      placedReads_(usable_.size()) {}

int EarlyRegisters::positionOf(int reg) const {
  const auto found = std::lower_bound(usable_.begin(), usable_.end(), reg);
  return found != usable_.end() && *found == reg ? static_cast<int>(found - usable_.begin()) : -1;
}

void EarlyRegisters::beginBlock(IRBlock& block, DependenceGraph& dag) {
  block_ = &block;
  std::fill(owners_.begin(), owners_.end(), std::array<const SchedNode*, kChannels>{});
  std::fill(placedReads_.begin(), placedReads_.end(), std::array<int, kChannels>{});
  mark_ = -1;
  released_.clear();
  dag_ = &dag;
  const auto holdForBlock = [&](int reg, int channel) {
    if (const int at = positionOf(reg); at >= 0) placedReads_[at][channel] = kOutlivesBlock;
  };
  for (const auto& [reg, channel] : readByPhis_) holdForBlock(reg, channel);
  for (const auto& [reg, channel] : placedLiveOut_[block.id()]) holdForBlock(reg, channel);
  // What the scheduler does not place, such as the block's test, reads at a time that it does not know. Whether a
  // read is counted before or after its register is held makes no difference: a register held for the block stays
  // held.
  for (const PlacedChannel& held : dag.heldChannels()) holdForBlock(held.reg, held.channel);
  for (const SchedNode& node : dag.nodes()) countOffPlacedReads(dag.placedReadsOf(node), 1);
}

void EarlyRegisters::countOffPlacedReads(std::span<const PlacedChannel> reads, int step) {
  for (const PlacedChannel& read : reads) countOffPlacedRead(read, step);
}

void EarlyRegisters::countOffPlacedRead(PlacedChannel read, int step) {
  const int at = positionOf(read.reg);
  if (at < 0) return;
  int& pending = placedReads_[at][read.channel];
  if (pending == kOutlivesBlock) return;
  pending += step;
}

void EarlyRegisters::countOffPlacedReads(IRInst& reader, int step) {
  ForEachRegisterRead(reader, [&](const RegisterRead& read) {
    if (IsPlaced(*read.producer) && read.producer->block() != block_)
      countOffPlacedRead({read.producer->dest.number, read.channel}, step);
  });
}

int EarlyRegisters::choose(ChannelSet needed) const {
  int best = -1, bestWaste = kChannels + 1;
  for (int at = 0; at < std::ssize(usable_); ++at) {
    ChannelSet free;
    for (int c = 0; c < kChannels; ++c) {
      if (!owners_[at][c] && placedReads_[at][c] == 0) free.add(c);
    }
    if (!free.covers(needed)) continue;
    // A register that is already in use is better than a new one, and the one that it fills best is best of all.
    if (at > mark_) return best >= 0 ? best : at;
    const int waste = (free - needed).count();
    if (waste < bestWaste) {
      best = at;
      bestWaste = waste;
    }
  }
  return best;
}

void EarlyRegisters::issue(SchedNode& node) {
  for (const SchedEdge& edge : node.predecessors) {
    if (edge.carriesData() && edge.producer->pendingUses[edge.channel] == 0) release(*edge.producer, edge.channel);
  }
  IRInst& inst = *node.inst;
  if (node.readsChanged) {
    countOffPlacedReads(inst, -1);
  } else {
    countOffPlacedReads(dag_->placedReadsOf(node), -1);
  }
  if (!TakesEarlyRegister(inst)) return;
  const ChannelSet written = inst.writtenChannels();
  const int at = choose(written);
  if (at < 0) return;
  mark_ = std::max(mark_, at);
  ++inst.graph().context().retry.registerChoices;
  inst.dest.number = usable_[at];
  inst.flags.set(InstFlag::FixedRegister);
  for (int c : written) {
    owners_[at][c] = &node;
    // A result that nobody reads takes its channel for its own group only, which no other may write.
    if (node.pendingUses[c] == 0) released_.emplace_back(at, c);
  }
}

void EarlyRegisters::release(const SchedNode& producer, int channel) {
  const IRInst& inst = *producer.inst;
  const int at = inst.has(InstFlag::FixedRegister) ? positionOf(inst.dest.number) : -1;
  // A group reads before it writes: what dies in it may take the channel in the same group.
  if (at >= 0 && owners_[at][channel] == &producer) owners_[at][channel] = nullptr;
}

void EarlyRegisters::closeGroup() {
  for (const auto& [at, channel] : released_) owners_[at][channel] = nullptr;
  released_.clear();
}

}  // namespace vek::sc
