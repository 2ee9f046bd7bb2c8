#pragma once

#include "sc/targets/yolt/machine_group.h"

namespace vek::sc {

class YoltCompiler;

/// Issue groups of four channel slots and a scalar one. A group is admitted only if it can read all its operands
/// from the register file, so the assembler may end a clause, and the allocator add code, between any two.
class YoltTargetInfo final : public TargetInfo {
 public:
  explicit YoltTargetInfo(YoltCompiler& compiler);

  void finishProgram(FlowGraph& graph) override;

  void resetGroup() override;
  bool canAddToGroup(IRInst& inst) override;
  void addToGroup(IRInst& inst) override;
  bool isGroupFull() const override;
  DotPart splitDotProduct(IRInst& dot) override;
  void readSplitProduct(IRInst& dot, const DotPart& part) override;

  UnitUsage unitUsage(const IRInst& inst) const override;
  bool isChannelMovable(const IRInst& inst) const override;
  bool canMoveResult(const IRInst& inst) const override;
  bool readsAnyChannel(const IRInst& reader, int source) const override;
  int chooseResultChannel(const IRInst& inst) const override;

  std::optional<int> edgeLatency(const IRInst& producer, const IRInst& consumer, int source) const override;
  bool selectPriorityMode(const BlockShape& shape) const override;
  int alternateWindowLimit() const override;
  int registerBudget() const override;
  int cycleLookahead() const override;

  bool isUnitImbalanced() const override { return false; }
  int estimatedCycles() const override;
  int cyclesWithNode(const ScheduleNodeBase& node) const override;
  int cyclesWithNodeSplit(const ScheduleNodeBase& node) const override;

  bool allowsSharedConstantLine() const override;
  bool constantBuffersRelated(int a, int b) const override;

  /// Whether the group can read its operands; settles how.
  ReadFit fit(MachineGroup& group) const;
  /// Whether the group that a scheduled instruction issues in could still read its operands if source i of the
  /// instruction read `instead`.
  bool groupFitsWith(IRInst& inst, int i, const IROperand& instead) const;

 private:
  /// Whether an empty group takes it.
  bool fitsAlone(const IRInst& inst) const;

  enum class Bound : uint8_t { VectorUnit, ScalarUnit, Neither };

  Bound bound() const;
  bool tryPlace(IRInst& inst, bool inScalarSlot);
  bool holdsTrialOf(const IRInst& inst) const;

  YoltCompiler& compiler_;
  MachineGroup group_;
  bool taken_ = false;  ///< By an instruction that shares with none.
  /// The last placement that fitted, for `addToGroup` to take over.
  MachineGroup trial_;
  const IRInst* trialInst_ = nullptr;
  bool trialInScalarSlot_ = false;
};

class YoltClauseTracker final : public TargetInfoCompanion {
 public:
  bool isFetchLike(const IRInst& inst) const override;
  bool isClauseBreaker(const IRInst& inst) const override;
};

}  // namespace vek::sc
