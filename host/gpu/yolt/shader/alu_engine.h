#pragma once

#include "gpu/yolt/shader/alu_clause.h"
#include "gpu/yolt/shader/lane_state.h"

namespace vek::gpu {

/// Runs ALU clauses. It owns the address register, the predicate and the previous group's results.
class AluEngine {
 public:
  explicit AluEngine(LaneState& state) : state_(state) {}

  void reset() { predicate_ = 0; }

  /// Returns the active lanes that the clause asks to switch off.
  LaneMask run(const AluClause& clause);

 private:
  using SlotResults = std::array<LaneRow, yolt::kSlotCount>;

  void compute(const AluOperation& operation, SlotResults& results);
  const LaneRow& read(const AluOperand& operand, LaneRow& spare) const;
  const LaneRow& readUnmodified(const AluOperand& operand, LaneRow& spare) const;
  float constant(const AluOperand& operand, int64_t offset) const;
  int64_t indexOf(yolt::IndexMode mode, unsigned lane) const;

  void modify(const yolt::AluInstruction& instruction, LaneRow& result) const;
  void writeResult(const yolt::AluInstruction& instruction, const LaneRow& result, LaneMask lanes);
  void applyEffect(const AluRetirement& retirement, const LaneRow& result, LaneMask lanes);

  LaneState& state_;
  std::array<SlotResults, 2> results_{};  ///< This group's and the previous one's, by turns.
  unsigned previous_ = 0;
  std::array<LaneRow, AluOperation::kMaxOperands> spares_{};
  LaneVector address_{};
  LaneMask predicate_ = 0;
  LaneMask switchedOff_ = 0;
};

}  // namespace vek::gpu
