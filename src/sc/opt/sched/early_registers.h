#pragma once

#include <array>
#include <memory>
#include <span>
#include <vector>

#include "sc/ir/channels.h"

namespace vek::sc {

class DependenceGraph;
class FlowGraph;
class IRBlock;
class IRInst;
struct PlacedChannel;
struct SchedNode;

/// Gives the values that live within one block a physical register at the moment the scheduler issues them, and
/// takes its channels back once their last reader has issued. The register allocator then keeps the others clear
/// of them. A value for which no register is free stays virtual.
class EarlyRegisters {
 public:
  /// Null when the program leaves all registers to the allocator.
  static std::unique_ptr<EarlyRegisters> ForProgram(FlowGraph& graph);

  /// Every value of the block before is dead; what other blocks placed may still be live.
  void beginBlock(IRBlock& block, DependenceGraph& dag);
  /// After the node's readings have been counted off.
  void issue(SchedNode& node);
  /// Frees the channels of the results that nobody reads.
  void closeGroup();
  /// Around a change to what a node that has not issued reads: -1 before it, 1 after it.
  void recountReads(IRInst& reader, int step) { countOffPlacedReads(reader, step); }

 private:
  using Channel = std::pair<int, int>;  ///< Register and channel.

  EarlyRegisters(std::vector<int> usable, std::vector<std::vector<Channel>> placedLiveOut,
                 std::vector<Channel> readByPhis);

  /// The position in `usable_` of the register to take, or -1.
  int choose(ChannelSet needed) const;
  int positionOf(int reg) const;
  void release(const SchedNode& producer, int channel);
  /// The values that other blocks placed: each read of one counts off its uses in this block. The graph lists the
  /// reads of each node; those of a node whose reads have changed since are found in its instruction.
  void countOffPlacedReads(IRInst& reader, int step);
  void countOffPlacedReads(std::span<const PlacedChannel> reads, int step);
  void countOffPlacedRead(PlacedChannel read, int step);

  /// The registers that the allocator may hand out, in ascending order.
  std::vector<int> usable_;
  /// By block id: the channels of physical registers whose values are live at the block's end.
  std::vector<std::vector<Channel>> placedLiveOut_;
  /// Those that a phi reads, which every block holds.
  std::vector<Channel> readByPhis_;

  // Of the current block, by position in `usable_` and channel.
  std::vector<std::array<const SchedNode*, kChannels>> owners_;
  /// Reads of values that other blocks placed, still to issue; -1 when the value outlives the block.
  std::vector<std::array<int, kChannels>> placedReads_;
  const IRBlock* block_ = nullptr;
  const DependenceGraph* dag_ = nullptr;
  /// The highest position handed out in this block, so that the search prefers what is already in use.
  int mark_ = -1;
  std::vector<Channel> released_;
};

}  // namespace vek::sc
