#pragma once

#include <optional>

#include "sc/ir/instruction.h"

/// How a select stands for an if: which opcode, testing what, takes which arm's value.
namespace vek::sc {

class IRBlock;

/// `op` picks its second source where `tested` passes (at least zero for CNDGE_V, zero for CNDE_INT), which is the
/// first arm's value unless `armsExchanged`.
struct SelectPlan {
  Op op = Op::CNDGE_V;
  IROperand tested;
  bool armsExchanged = false;
  /// The tested value is the difference of the two compared values, still to be computed.
  bool fromDifference = false;
};

/// Null when no select expresses the test of this branch.
std::optional<SelectPlan> PlanSelects(const IRInst& condition);

/// Computes the difference that the plan tests, if it tests one, in front of `before`, and lets the plan test it;
/// returns it or null.
IRInst* PlaceTestedValue(std::optional<SelectPlan>& plan, const IRInst& condition, IRBlock& block, IRInst* before);

/// Rebuilds a phi of two sources as the plan's select; `firstArmSource` is the one that the first arm supplies.
void RebuildAsSelect(IRInst& phi, const SelectPlan& plan, int firstArmSource);

}  // namespace vek::sc
