#pragma once

#include <array>
#include <optional>
#include <span>

#include "sc/ir/channels.h"

namespace vek::sc {

class CompilerContext;
class FlowGraph;
class IRInst;

/// Which part of an issue group an instruction takes.
enum class UnitUsage : uint8_t { None, First, Second, WholeGroup };

/// The part of a scheduler's node that a machine description works with.
struct ScheduleNodeBase {
  IRInst* inst = nullptr;
  UnitUsage usage = UnitUsage::None;
  bool eitherUnit = false;
  /// Along the longest path below the node: instructions for the whole group, the first unit and the second.
  std::array<int, 3> pathWeights{};
};

/// What the instructions that wait to be scheduled ask of the machine.
struct ResourceCounts {
  int firstUnit = 0;
  int secondUnit = 0;
  int eitherUnit = 0;
  std::array<int, kChannels> channels{};
};

/// A window of the constant cache that an ALU clause has locked.
struct ConstantLine {
  static constexpr int kSize = 16;

  int buffer = -1;  ///< Negative while the entry is free.
  int base = 0;
  int size = 0;
};

/// The machine description: what the scheduler asks while it packs instructions into issue groups.
/// For each cycle it calls `resetGroup`, then `canAddToGroup` and `addToGroup`, then `closeGroup`.
class TargetInfo {
 public:
  explicit TargetInfo(CompilerContext& context) : context_(context) {}
  virtual ~TargetInfo() = default;

  /// Makes every instruction one that the machine can issue.
  virtual void finishProgram(FlowGraph&) {}

  virtual void resetGroup() { groupOpen_ = false; }
  virtual bool canAddToGroup(IRInst& inst) = 0;
  virtual void addToGroup(IRInst& inst) = 0;
  virtual void closeGroup() { resetGroup(); }
  virtual bool isGroupFull() const { return false; }
  virtual bool isGroupEmpty() const { return !groupOpen_; }

  virtual UnitUsage unitUsage(const IRInst&) const { return UnitUsage::WholeGroup; }
  /// Whether it could run on the other unit as well.
  virtual bool isChannelMovable(const IRInst&) const { return false; }
  /// Whether this output may be written after the position.
  virtual bool isOrderingExempt(const IRInst& inst) const;
  /// Nothing leaves the latency of a flow edge to the scheduler's own rules.
  virtual std::optional<int> edgeLatency(const IRInst& /*producer*/, const IRInst& /*consumer*/, int /*source*/) const {
    return std::nullopt;
  }
  virtual int defaultLatency() const { return 1; }

  /// Whether a block is better ordered for parallelism than for few registers.
  virtual bool selectPriorityMode(int aluCount, int fetchCount, int pathLength) const;
  virtual int windowLimit() const { return 8; }
  virtual int alternateWindowLimit() const { return 8; }
  virtual int registerBudget() const { return 1024; }
  virtual int cycleLookahead() const { return 10000; }

  void resetCounters() { counts_ = {}; }
  virtual void accountNode(const ScheduleNodeBase& node) { account(*node.inst, node.usage, node.eitherUnit, 1); }
  virtual void unaccountNode(const ScheduleNodeBase& node) { account(*node.inst, node.usage, node.eitherUnit, -1); }
  virtual void accountInstruction(const IRInst& inst) { account(inst, unitUsage(inst), isChannelMovable(inst), 1); }
  virtual bool isUnitImbalanced() const { return counts_.firstUnit - counts_.secondUnit > counts_.eitherUnit; }
  virtual int estimatedCycles() const;
  virtual int cyclesWithNode(const ScheduleNodeBase& node) const;
  virtual int cyclesWithNodeSplit(const ScheduleNodeBase& node) const;

  /// An unlinked load of the address register that rounds or floors.
  virtual IRInst* makeAddressLoad(FlowGraph& graph, bool rounds) const;

  virtual bool allowsSharedConstantLine() const { return false; }
  virtual bool constantBuffersRelated(int /*a*/, int /*b*/) const { return false; }
  /// Finds, widens or takes a line that holds the constant; false when that cannot be done.
  bool reserveConstantLine(int buffer, int index, std::span<ConstantLine> lines) const;

 protected:
  CompilerContext& context_;
  bool groupOpen_ = false;
  ResourceCounts counts_;

 private:
  void account(const IRInst& inst, UnitUsage usage, bool eitherUnit, int step);
};

/// Decides where the fetch and ALU clauses of a block begin.
class TargetInfoCompanion {
 public:
  virtual ~TargetInfoCompanion() = default;

  virtual void reset() {
    clauseStart_ = 1;
    lastFetch_ = 0;
  }
  virtual bool isFetchLike(const IRInst& inst) const = 0;
  virtual bool canAccept(const IRInst&) const { return true; }
  virtual bool isClauseBreaker(const IRInst&) const { return false; }
  /// Told of each instruction as it issues.
  virtual void markClauseStart(IRInst&, int /*cycle*/) {}
  virtual void close(IRInst&) {}

  int clauseStart() const { return clauseStart_; }
  bool fetchInClause() const { return lastFetch_ >= clauseStart_; }

 protected:
  int clauseStart_ = 1;
  int lastFetch_ = 0;
};

/// Makes source i read a new move of its value, which takes over its modifiers; returns the move.
IRInst* InsertSourceCopy(IRInst& inst, int i);
/// Turns an instruction into a chain of one for each written channel, itself the last; returns the first.
IRInst* SplitByChannel(IRInst& inst);

}  // namespace vek::sc
