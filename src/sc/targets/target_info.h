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
  /// The instructions close below that wait for this one: those for either unit, for the first and for the second.
  std::array<int, 3> pathWeights{};
};

/// What the instructions that wait to be scheduled ask of the machine.
struct ResourceCounts {
  int firstUnit = 0;
  int secondUnit = 0;
  int eitherUnit = 0;
  std::array<int, kChannels> channels{};
};

/// What a block's dependence graph says of it as a whole.
struct BlockShape {
  int longestPath = 0;
  int estimatedCycles = 0;
  int fetches = 0;
  /// The most fetches that lie equally deep in chains of fetches.
  int widestFetchLevel = 0;
  int valuesAtStart = 0;
};

/// A window of the constant cache that an ALU clause has locked.
struct ConstantLine {
  static constexpr int kSize = 16;

  int buffer = -1;  ///< Negative while the entry is free.
  int base = 0;
  int size = 0;
};

/// One product of a dot product carved into an instruction of its own. A multiply-add takes on a second product,
/// one that multiplies by 1, as its addend.
struct DotPart {
  IRInst* inst = nullptr;  ///< Null when there is none.
  int channel = 0;         ///< The channel that it writes.
  int product = 0;         ///< The product that it computes.
  int addend = -1;         ///< The product that it adds, or -1.
};

/// The machine description: what the scheduler asks while it packs instructions into issue groups.
/// For each block it calls `resetGroup`; for each cycle `canAddToGroup` and `addToGroup`, then `closeGroup`.
class TargetInfo {
 public:
  explicit TargetInfo(CompilerContext& context) : context_(context) {}
  virtual ~TargetInfo() = default;

  /// Makes every instruction one that the machine can issue.
  virtual void finishProgram(FlowGraph&) {}
  /// Once each source reads its value from one register: folds operands into their readers where the machine can.
  virtual void foldOperands(FlowGraph&) {}

  virtual void resetGroup() { groupOpen_ = false; }
  virtual bool canAddToGroup(IRInst& inst) = 0;
  virtual void addToGroup(IRInst& inst) = 0;
  virtual void closeGroup() { resetGroup(); }
  virtual bool isGroupFull() const { return false; }
  virtual bool isGroupEmpty() const { return !groupOpen_; }
  /// A new single-channel instruction that computes one product of a dot product, and that the open group takes.
  virtual DotPart splitDotProduct(IRInst& /*dot*/) { return {}; }
  /// Makes the dot product read the part that `splitDotProduct` carved out of it in place of what the part computes.
  /// By default the dot product reads the part, times 1, and nothing for the product that the part adds.
  virtual void readSplitProduct(IRInst& dot, const DotPart& part);
  /// Whether a dot product that finds no room is split only once every other ready operation has been offered.
  virtual bool splitsDotProductsLast() const { return false; }

  virtual UnitUsage unitUsage(const IRInst&) const { return UnitUsage::WholeGroup; }
  /// Whether it could run on the other unit as well.
  virtual bool isChannelMovable(const IRInst&) const { return false; }
  /// Whether a result of one channel could be written to another, and whether a source could follow it there.
  virtual bool canMoveResult(const IRInst&) const { return false; }
  virtual bool readsAnyChannel(const IRInst& /*reader*/, int /*source*/) const { return false; }
  /// The channel in which such a result suits the open group best.
  virtual int chooseResultChannel(const IRInst& inst) const;
  /// Whether such a result, placed alone in its group, may still change its channel when the group closes.
  virtual bool finishesResultChannels() const { return false; }
  /// The channel that the lone result of the closing group takes for good.
  virtual int finishResultChannel(const IRInst& inst) const { return chooseResultChannel(inst); }
  /// Whether this output may be written after the position.
  virtual bool isOrderingExempt(const IRInst& inst) const;
  /// Nothing leaves the latency of a flow edge to the scheduler's own rules. For a read through an address projection
  /// the producer is that projection; the source is 0 for a read through any folded operand.
  virtual std::optional<int> edgeLatency(const IRInst& /*producer*/, const IRInst& /*consumer*/, int /*source*/) const {
    return std::nullopt;
  }
  virtual int defaultLatency() const { return 1; }

  /// Whether a block is better ordered for few registers than for a short schedule.
  virtual bool selectPriorityMode(const BlockShape& shape) const;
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

/// Tells the scheduler which instructions leave the ALU.
class TargetInfoCompanion {
 public:
  virtual ~TargetInfoCompanion() = default;

  virtual bool isFetchLike(const IRInst& inst) const = 0;
  /// Neither arithmetic nor a fetch: it stands between clauses.
  virtual bool isClauseBreaker(const IRInst&) const { return false; }
  /// Whether the scheduler flags the first fetch of a fetch phase that follows another one with no arithmetic in
  /// between (its fetches read what the other fetched) as `InstFlag::ClauseStart`, for the assembler to split them.
  virtual bool marksFetchAfterFetchPhase() const { return false; }
};

/// Makes source i read a new move of its value, which takes over its modifiers; returns the move.
IRInst* InsertSourceCopy(IRInst& inst, int i);
/// Turns an instruction into a chain of one for each written channel, itself the last; returns the first.
IRInst* SplitByChannel(IRInst& inst);
/// Gives each channel but the last that a phi writes a phi of its own, in front of it; users of the phi find them
/// along `phiPart`.
void SplitPhiByChannel(IRInst& phi);

}  // namespace vek::sc
