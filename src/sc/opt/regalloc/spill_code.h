#pragma once

#include <array>
#include <vector>

#include "sc/ir/channels.h"

namespace vek::sc {

class FlowGraph;
class IRInst;
class IROperand;
class RegisterAllocator;

/// Marks an instruction that reads nothing but constants, and so can be repeated anywhere; clears the mark of any
/// other.
void MarkRecomputable(IRInst& inst);

/// Keeps spilled values in one array of scratch memory, across the attempts of one allocation.
class Spiller {
 public:
  using Occupants = std::array<const IRInst*, kChannels>;

  explicit Spiller(FlowGraph& graph) : graph_(graph) {}

  /// Rewrites the program so that each spilled range lives in a register only from a definition to the store behind
  /// it or to the two groups behind it, which read it in place, and from a load or a recomputation to the group behind
  /// that.
  void insertSpillCode(RegisterAllocator& allocator);

  /// Once the allocation is done: where the slots, each held for the whole program, would pass `elements` of scratch
  /// memory, slots whose values are never kept at the same time share one. A program that fits is left as it is.
  void shareSlotsBeyond(int elements);

 private:
  class Round;

  /// The first slot of which no channel is taken; the occupants take their channels.
  int takeSlot(const Occupants& occupants);
  /// The occupants of one slot move into the free channels of another, which leaves the first one free.
  void moveSlot(int from, int to);
  bool channelsFree(int slot, ChannelSet channels) const;
  void sizeMemory();
  IROperand slotOperand(int slot) const;
  /// The slot that a load or store of the spilled values names; -1 for any other instruction.
  int slotAccessedBy(const IRInst& inst) const;

  FlowGraph& graph_;
  IRInst* memory_ = nullptr;
  /// For each slot and channel, the definition whose value it keeps.
  std::vector<Occupants> slots_;
};

}  // namespace vek::sc
