#include <array>
#include <vector>

#include "sc/ir/flow_graph.h"
#include "sc/opt/passes.h"
#include "sc/targets/opcode_desc.h"

namespace vek::sc {
namespace {

/// Where each component of one value's result is to live, as far as its readers have decided it.
struct Placement {
  std::array<bool, kChannels> assigned{};
  std::array<uint8_t, kChannels> channel{};

  void place(int component, int at) { channel[component] = static_cast<uint8_t>(at); }
  bool wMoved() const { return assigned[kW] && channel[kW] != kW; }
};

/// A vector operation whose channels are computed where they are written, and which no partial write builds on.
bool IsMovableAlu(const IRInst& inst) {
  return inst.isAluOp() && !inst.isScalarOp() && !inst.has(InstFlag::UsedAsPrevValue);
}

/// Computes its w as it would compute any other channel: one formula for every channel, or one value for all.
bool ComputesWLikeOtherChannels(const IRInst& inst) {
  const auto& desc = inst.desc();
  if (desc.has(OpFlag::SpecialVector)) return false;
  return !desc.has(OpFlag::CrossChannel) || desc.has(OpFlag::ScalarResult);
}

/// Only readers whose swizzles the apply step rewrites may read a value whose w moves: a phi, a fetch or a
/// scalar operation would go on reading w. The value must be a temporary of its own that computes w itself, or
/// its new channel would hold what a previous value passes through instead.
bool MayMove(const IRInst& value) {
  if (!value.hasUnpinnedRegDest() || value.destIndexing() != Indexing::None || !value.writesChannel(kW) ||
      !ComputesWLikeOtherChannels(value))
    return false;
  for (const IRInst* user : value.users()) {
    if (user->isPhi() || !IsMovableAlu(*user) || user->prevValue() == &value) return false;
  }
  return true;
}

/// `candidates` less every component that a reader of `value` reads.
ChannelSet UnreadByUsers(const IRInst& value, ChannelSet candidates) {
  for (const IRInst* user : value.users()) {
    for (int i = 1; i <= user->lastReadSource(); ++i) {
      if (user->sourceDef(i) != &value) continue;
      if (i > user->numSources()) return {};
      candidates -= user->source(i).swizzle.components();
    }
  }
  return candidates;
}

class WChannelRelocation {
 public:
  explicit WChannelRelocation(FlowGraph& graph) : graph_(graph), placements_(graph.instIdLimit()) {}

  void run() {
    for (IRBlock* block : graph_.blocks()) {
      for (IRInst* inst : block->instructions()) {
        for (int j = 1; j <= inst->numSources(); ++j) {
          if (IRInst* value = inst->sourceDef(j)) decide(*inst, j, *value);
        }
      }
    }
    for (IRBlock* block : graph_.blocks()) {
      for (IRInst* inst : block->instructions()) {
        if (IsMovableAlu(*inst) && placements_[inst->id()].assigned[kW]) moveW(*inst);
      }
    }
    for (IRBlock* block : graph_.blocks()) {
      for (IRInst* inst : block->instructions()) followMovedSources(*inst);
    }
  }

 private:
  /// What source j of `reader` asks of `value`'s channels.
  void decide(const IRInst& reader, int j, const IRInst& value) {
    Placement placement = placements_[value.id()];
    if (reader.isPhi() || !IsMovableAlu(value)) {
      for (int c = kX; c < kW; ++c) {
        placement.assigned[c] = true;
        placement.place(c, c);
      }
      placement.place(kW, kW);
      placements_[value.id()] = placement;
      return;
    }
    ChannelSet free = ChannelSet::all();
    ChannelSet movedTo;
    bool readsW = false;
    bool readsOther = false;
    const Swizzle swizzle = reader.source(j).swizzle;
    for (int position = 0; position < kChannels; ++position) {
      if (value.writesChannel(position)) free.remove(position);
      const int component = swizzle[position];
      if (component >= Swizzle::kUnused) continue;
      if (component == kW) {
        readsW = true;
        if (placement.wMoved()) {
          movedTo.add(placement.channel[kW]);
        } else {
          placement.place(kW, kW);
        }
      } else {
        placement.place(component, component);
        if (placement.assigned[kW] && placement.channel[kW] == component) {
          // This reader wants the channel that w was given: w stays.
          placement.place(kW, kW);
          free = {};
        } else {
          readsOther = true;
        }
      }
      placement.assigned[component] = true;
      free.remove(component);
    }
    if (!free.empty() && readsW && readsOther && (movedTo.empty() || free.meets(movedTo))) {
      if (!movedTo.empty()) free &= movedTo;
      free = MayMove(value) ? UnreadByUsers(value, free) : ChannelSet();
      if (!free.empty()) placement.place(kW, free.first());
    }
    placements_[value.id()] = placement;
  }

  /// Computes in its new channel what `inst` computed in w.
  void moveW(IRInst& inst) {
    Placement& placement = placements_[inst.id()];
    const int to = placement.channel[kW];
    const WriteMask live = inst.dest.mask.restricted(inst.liveChannels);
    if (to == kW) return;
    if (!live.writes(kW)) {
      placement.place(kW, kW);
      return;
    }
    inst.liveChannels.remove(kW);
    inst.liveChannels.add(to);
    WriteMask mask = live;
    mask.set(to, live[kW]);
    mask.set(kW, ChannelWrite::Skip);
    if (!inst.desc().has(OpFlag::CrossChannel)) {
      for (int j = 1; j <= inst.numSources(); ++j) {
        Swizzle& swizzle = inst.source(j).swizzle;
        swizzle.set(to, swizzle[kW]);
        swizzle.set(kW, Swizzle::kUnused);
      }
    }
    // The new channel is computed now, not carried over from before.
    if (inst.hasPrevValue()) inst.prevValueSource().swizzle.set(to, Swizzle::kUnused);
    inst.dest.mask = mask;
  }

  void followMovedSources(IRInst& inst) {
    for (int j = 1; j <= inst.numSources(); ++j) {
      const IRInst* value = inst.sourceDef(j);
      if (!value || !IsMovableAlu(*value) || !placements_[value->id()].wMoved()) continue;
      Swizzle& swizzle = inst.source(j).swizzle;
      for (int position = 0; position < kChannels; ++position) {
        if (swizzle[position] == kW) swizzle.set(position, placements_[value->id()].channel[kW]);
      }
    }
  }

  FlowGraph& graph_;
  std::vector<Placement> placements_;
};

}  // namespace

void RelocateWChannel(FlowGraph& graph) { WChannelRelocation(graph).run(); }

}  // namespace vek::sc
