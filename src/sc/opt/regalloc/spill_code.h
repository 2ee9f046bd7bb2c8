#pragma once

namespace vek::sc {

class FlowGraph;
class IRInst;
class RegisterAllocator;

/// Marks the instructions that read nothing but constants, and so can be repeated anywhere.
void MarkRecomputableValues(FlowGraph& graph);

/// Keeps spilled values in one array of scratch memory, across the attempts of one allocation.
class Spiller {
 public:
  explicit Spiller(FlowGraph& graph) : graph_(graph) {}

  /// Rewrites the program so that each spilled range lives in a register only from a definition to the store behind
  /// it, and from a load or a recomputation to the group behind that.
  void insertSpillCode(RegisterAllocator& allocator);

 private:
  class Round;

  int takeSlot();

  FlowGraph& graph_;
  IRInst* memory_ = nullptr;
  int slotCount_ = 0;
};

}  // namespace vek::sc
