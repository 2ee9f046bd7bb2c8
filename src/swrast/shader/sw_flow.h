#pragma once

#include <algorithm>

#include "base/truncate.h"
#include "swrast/shader/sw_program.h"

namespace vek::swrast {

/// The register that an operand reaches, `row` registers on; an index that leads out of the file is dropped.
/// `read(type, number)` gives a register that holds an index, and `flow.loopCounter()` the loop's counter.
template <class Flow, class Read>
uint32_t ResolveIndex(const SwProgram::Operand& operand, const il::Register& reg, int32_t row, const Flow& flow,
                      Read read) {
  const int64_t number = operand.number + row;
  if (!reg.relative) return operand.range.first + static_cast<uint32_t>(number);

  const il::RelativeIndex& index = *reg.relative;
  int64_t offset = index.component == il::Select::One;
  if (index.from == il::RelativeIndex::From::LoopCounter) {
    offset = flow.loopCounter();
  } else if (IsComponent(index.component)) {
    const bool fromTemp = index.from == il::RelativeIndex::From::Temp;
    const float held =
        read(fromTemp ? il::RegisterType::Temp : il::RegisterType::Addr, index.number)[ToUnderlying(index.component)];
    offset = fromTemp ? IntegerOf(held) : TruncateToInt32(held);
  }
  const bool inside = number + offset >= 0 && number + offset < operand.range.count;
  return operand.range.first + static_cast<uint32_t>(inside ? number + offset : std::max<int64_t>(number, 0));
}

/// Where a run stands among the blocks of its program. Lanes that go through the blocks together share one.
class SwFlow {
 public:
  using Step = SwProgram::Step;

  /// What the operands of a flow step decide: whether its condition holds, a loop's count, first counter and
  /// increment, or the step that a switch goes on at.
  struct Choice {
    bool holds = true;
    std::array<int32_t, 3> loop = {};
    uint32_t label = 0;

    bool operator==(const Choice&) const = default;
  };

  /// The choice of one lane. `Lane` gives `fetch(step, source)`, the value of a source, and `held(step, source)`, the
  /// register that it reads.
  template <class Lane>
  static Choice Choose(const SwProgram& program, const Step& step, const Lane& lane);

  /// The program must outlive the flow.
  explicit SwFlow(const SwProgram& program) : program_(program) {}

  void restart();
  bool running() const { return next_ < program_.steps().size(); }
  uint32_t next() const { return next_; }
  /// Gives the step that runs now, and goes past it.
  uint32_t take() { return next_++; }
  /// Whether the loops went round so often that the run was ended.
  bool exhausted() const;
  /// The counter of the innermost loop, or 0 outside any.
  int32_t loopCounter() const;
  void follow(const Step& step, const Choice& choice);

 private:
  /// An open loop or switch.
  struct Block {
    uint32_t end;
    bool isLoop;
    int64_t remaining = 0;
    int32_t counter = 0;
    int32_t counterStep = 0;
  };
  struct Call {
    uint32_t returnTo;
    size_t blockCount;
  };

  template <class Lane>
  static bool ConditionHolds(const Step& step, const Lane& lane);
  void enterLoop(const Step& step, const Choice& choice);
  void enterSwitch(const Step& step, const Choice& choice);
  void leave();

  const SwProgram& program_;
  uint32_t next_ = 0;
  std::vector<Block> blocks_;
  std::vector<Call> calls_;
  uint64_t rounds_ = 0;
};

template <class Lane>
bool SwFlow::ConditionHolds(const Step& step, const Lane& lane) {
  const il::Instruction& instruction = step.instruction;
  if (instruction.sources().empty()) return true;
  const float value = lane.fetch(step, 0)[0];
  if (HasRelation(instruction.opcode)) return Holds(instruction.relation(), value, lane.fetch(step, 1)[0]);

  using il::Opcode;
  constexpr Opcode kOnZero[] = {Opcode::IfZero, Opcode::BreakZero, Opcode::ContinueZero, Opcode::CallZero,
                                Opcode::RetZero};
  return (IntegerOf(value) == 0) == (std::ranges::count(kOnZero, instruction.opcode) != 0);
}

template <class Lane>
SwFlow::Choice SwFlow::Choose(const SwProgram& program, const Step& step, const Lane& lane) {
  using il::Opcode;
  Choice choice;
  switch (step.instruction.opcode) {
    case Opcode::Else:
    case Opcode::WhileLoop:
    case Opcode::EndSwitch:
    case Opcode::EndMain:
    case Opcode::EndLoop:
    case Opcode::EndIf:
    case Opcode::Case:
    case Opcode::Default:
    case Opcode::Func:
    case Opcode::EndInline: return choice;
    case Opcode::Loop: {
      const Vec4 control = lane.held(step, 0);
      choice.loop = {IntegerOf(control[0]), IntegerOf(control[1]), IntegerOf(control[2])};
      return choice;
    }
    case Opcode::Switch: {
      const std::vector<Step>& steps = program.steps();
      const int32_t selector = IntegerOf(lane.fetch(step, 0)[0]);
      std::optional<uint32_t> matching, fallback;
      uint32_t label = step.target;
      for (; steps[label].instruction.opcode != Opcode::EndSwitch; label = steps[label].target) {
        if (steps[label].instruction.opcode == Opcode::Default) {
          fallback = label;
        } else if (!matching && IntegerOf(lane.fetch(steps[label], 0)[0]) == selector) {
          matching = label;
        }
      }
      choice.label = matching.value_or(fallback.value_or(label));
      return choice;
    }
    default: choice.holds = ConditionHolds(step, lane); return choice;
  }
}

}  // namespace vek::swrast
