#pragma once

#include <array>

#include "sc/ir/ir_opcode.h"
#include "sc/targets/target_info.h"

namespace vek::sc {

class VornVertexCompiler;

/// Instructions of one vector and one math operation. Every operand of an instruction is read through one of three
/// ports, which can each read one register of a bank, so an instruction reads at most one constant and one input.
class VornVertexTargetInfo final : public TargetInfo {
 public:
  explicit VornVertexTargetInfo(VornVertexCompiler& compiler);

  void finishProgram(FlowGraph& graph) override;

  void resetGroup() override;
  bool canAddToGroup(IRInst& inst) override;
  void addToGroup(IRInst& inst) override;
  bool isGroupFull() const override;
  bool isGroupEmpty() const override;
  UnitUsage unitUsage(const IRInst& inst) const override;
  int defaultLatency() const override { return 2; }

  /// Where a source is read from; the bank is `kNoPort` for one that reads no register.
  struct Port {
    int bank = kNoPort;
    int address = -1;
  };
  static constexpr int kNoPort = 4;
  static Port PortOf(const IRInst& inst, int i);
  static Port PortOfDefinition(const IRInst* def);
  /// Whether three reads can share the ports of one instruction. `relaxed` lets the two-cycle multiply-add read three
  /// temporaries.
  static bool PortsCompatible(const std::array<Port, 3>& ports, bool relaxed);

 private:
  bool fitsPorts(const IRInst& inst, std::initializer_list<std::pair<int, int>> placement) const;

  VornVertexCompiler& compiler_;
  Op vectorSlot_ = Op::NONE;
  Op scalarSlot_ = Op::NONE;
  std::array<Port, 3> ports_{};
};

class VornVertexClauseTracker final : public TargetInfoCompanion {
 public:
  bool isFetchLike(const IRInst& inst) const override;
};

/// Whether source i of the instruction may read `def` and the instruction still read one constant and one input.
bool KeepsToOneConstantAndInput(const IRInst& inst, int i, const IRInst* def);
/// Whether the instruction is written as an operation of the math unit.
bool RunsOnMathUnit(const IRInst& inst);
/// Whether the instruction takes a place in an instruction word.
bool TakesInstructionWord(const IRInst& inst);

}  // namespace vek::sc
