/*
 * Interprets a shader program for a group of lanes. Each run resets the shared state and then
 * steps through the program's flow: control words change the lane masks or the next position,
 * clauses go to the ALU and fetch engines, and exports are collected for the caller to read
 * afterwards. All lanes follow a single position, and branches take effect by switching lanes off.
 * A `ShaderFault` from any step ends the run, which then returns false.
 */
#include "gpu/yolt/shader/shader_core.h"

#include <utility>

#include "gpu/fault_list.h"
#include "gpu/yolt/shader/shader_fault.h"

namespace vek::gpu {
namespace {

using namespace yolt;

/// Far more than any sound program needs, and spent in about a second.
constexpr uint32_t kWorkBudget = 1 << 24;
constexpr size_t kMaxCallDepth = 64;

/// Parameters, positions, colours and the depth lie in one array, in this order.
std::optional<unsigned> ExportSlot(ExportType type, unsigned number) {
  using namespace target;
  constexpr unsigned kFirstColor = kParameterCount + kPositionCount;
  if (type == ExportType::Parameter && number < kParameterCount) return number;
  // The subtraction is unsigned, so a number below `kPosition` wraps to a huge value and fails the
  // test too.
  if (type == ExportType::Position && number - kPosition < kPositionCount) return kParameterCount + number - kPosition;
  if (type == ExportType::Pixel && number < kColorCount) return kFirstColor + number;
  if (type == ExportType::Pixel && number == kDepth) return kFirstColor + kColorCount;
  return std::nullopt;
}

/// From the lowest byte: the count, the start, the signed step and the count's high byte.
LoopCounter UnpackLoopConstant(uint32_t word) {
  // 0x01FF0A05 gives a count of 5 + 256 = 261, a start of 10 and a step of -1.
  return {ExtractBits(word, 0, 8) | ExtractBits(word, 24, 8) << 8, static_cast<int32_t>(ExtractBits(word, 8, 8)),
          SignExtend(word >> 16, 8)};
}

}  // namespace

bool ShaderCore::run(const ShaderBindings& bindings, unsigned laneCount, LaneMask covered) {
  state_.bindings = &bindings;
  state_.laneCount = laneCount;
  state_.present = FirstLanes(laneCount);
  state_.killed = 0;
  state_.control.reset(state_.present);
  alu_.reset();
  fetch_.reserveScratch(bindings.program->scratchElements());
  next_ = {bindings.program, 0};
  returns_.clear();
  covered_ = covered;
  work_ = 0;
  isExported_ = {};

  try {
    runToEnd();
  } catch (const ShaderFault& fault) {
    if (!fault.reason.empty())
      faults_.record("shader stopped before flow word %zu: %s", next_.index, fault.reason.c_str());
    return false;
  }
  return true;
}

// Null for a target that the latest run did not export. The vector behind the pointer is reused by
// the next run.
const LaneVector* ShaderCore::exported(ExportType type, unsigned target) const {
  const auto slot = ExportSlot(type, target);
  return slot && isExported_[*slot] ? &exports_[*slot] : nullptr;
}

void ShaderCore::runToEnd() {
  for (;;) {
    // The position moves on before the step executes, so a jump can simply replace it and a call
    // saves the word after itself.
    const FlowStep& step = next_.program->steps()[next_.index++];
    work_ += step.cost;
    if (work_ > kWorkBudget) throw ShaderFault{"it does not end"};
    std::visit([this](const auto& action) { execute(action); }, step.action);
    // This ends the whole run, even from within a called program.
    if (step.endsProgram) return;
  }
}

void ShaderCore::execute(const ControlWord& word) {
  ControlStack& control = state_.control;
  switch (word.op) {
    case FlowOp::Push: return control.push();
    case FlowOp::Pop: return control.pop(word.popCount);
    // An else first turns to the other lanes and then acts as a jump. If lanes 1111 were pushed
    // and all of them passed, none remain, and a jump on no active lanes skips the second branch.
    case FlowOp::Else: control.invert(); [[fallthrough]];
    case FlowOp::Jump:
      if (!jumps(word)) return;
      // The pop belongs to the taken jump alone; when execution falls through, the pushes stay for
      // a later pop.
      control.pop(word.popCount);
      next_.index = word.address;
      return;
    case FlowOp::LoopStart:
    case FlowOp::LoopStartUncounted:
    case FlowOp::LoopStartWithoutIndex: return startLoop(word);
    case FlowOp::LoopEnd:
      // Uncovered and killed lanes may still run for their neighbours' sake, but a loop in
      // valid-only mode does not repeat for them alone.
      if (control.repeatLoop(covered_ & ~state_.killed)) next_.index = word.address;
      return;
    // These never jump: with no lane active, the rest of the body costs next to nothing.
    case FlowOp::LoopBreak: return control.breakLanes(control.active());
    case FlowOp::LoopContinue: return control.continueLanes(control.active());
    case FlowOp::Call: return call(next_.program, word.address);
    case FlowOp::CallFetchProgram: return call(state_.bindings->fetchProgram, 0);
    case FlowOp::Return:
      if (returns_.empty()) throw ShaderFault{"a return has no call"};
      next_ = returns_.back();
      returns_.pop_back();
      return;
    default: return;
  }
}

bool ShaderCore::jumps(const ControlWord& word) const {
  const bool constant = (state_.bindings->booleanConstants >> word.constant) & 1;
  switch (word.condition) {
    case JumpCondition::NoneActive: return state_.control.active() == 0;
    case JumpCondition::AnyActive: return state_.control.active() != 0;
    case JumpCondition::BooleanFalse: return !constant;
    default: return constant;
  }
}

void ShaderCore::startLoop(const ControlWord& word) {
  LoopCounter counter;
  if (word.op != FlowOp::LoopStartUncounted) {
    const auto constants = state_.bindings->loopConstants;
    counter = UnpackLoopConstant(word.constant < constants.size() ? constants[word.constant] : 0);
  }
  // A loop without its own index carries on the enclosing loop's, so relative registers in its
  // body still follow the outer loop: inside a loop at index 6 it stays 6.
  if (word.op != FlowOp::LoopStart) counter = {counter.remaining, state_.control.loopIndex(), 0};

  // The address must lie past the loop's end, because no loop is entered here and its end would
  // act on an enclosing one. A loop constant that is out of range reads as 0 and so skips the
  // loop.
  if (counter.remaining == 0 || state_.control.active() == 0) {
    next_.index = word.address;
  } else {
    state_.control.enterLoop(counter, word.validPixelMode);
  }
}

void ShaderCore::call(const ShaderProgram* program, size_t index) {
  // The whole call is skipped when no lane would run it, even if no program is bound.
  if (state_.control.active() == 0) return;
  if (!program) throw ShaderFault{"no fetch program is bound"};
  if (returns_.size() == kMaxCallDepth) throw ShaderFault{"calls are nested too deeply"};
  fetch_.reserveScratch(program->scratchElements());
  returns_.push_back(next_);
  next_ = {program, index};
}

void ShaderCore::execute(const AluClause& clause) {
  ControlStack& control = state_.control;
  // The push must come before the clause runs, so that a later else or pop can find the lanes that
  // fail its predicate.
  if (clause.word.op == AluClauseOp::PushBefore) control.push();
  const LaneMask failed = alu_.run(clause);
  control.keepActive(~failed);
  switch (clause.word.op) {
    case AluClauseOp::PopAfter: return control.pop(1);
    case AluClauseOp::PopTwiceAfter: return control.pop(2);
    // The failed lanes are already inactive, but recording them in the loop keeps a pop inside its
    // body from bringing them back.
    case AluClauseOp::Continue: return control.continueLanes(failed);
    case AluClauseOp::Break: return control.breakLanes(failed);
    case AluClauseOp::ElseAfter: return control.invert();
    default: return;
  }
}

/// A channel that no export writes holds 0 in a pixel's results, as it does in a register that was never written,
/// and (0, 0, 0, 1) in a vertex's.
void ShaderCore::execute(const ExportWord& word) {
  const LaneMask lanes = state_.control.active();
  const float fourth = word.type == ExportType::Pixel ? 0 : 1;
  for (unsigned n = 0; n <= word.burst; ++n) {
    const unsigned slot = *ExportSlot(word.type, word.base + n);
    // Defaults are filled in only on a slot's first export in a run; later exports change just
    // their own lanes and channels.
    if (!std::exchange(isExported_[slot], true)) {
      for (unsigned c = 0; c < 4; ++c) {
        // The fill is skipped only where the write below covers every present lane. A vertex
        // export of X and Y alone still gets 0 in Z and 1 in W.
        const bool overwritten = lanes == state_.present && word.selects[c] != Select::Skip;
        if (!overwritten) FillLanes(exports_[slot][c], c == 3 ? fourth : 0, state_.laneCount);
      }
    }
    state_.writeSelected(exports_[slot], state_.registers[word.dataRegister + n], word.selects, lanes);
  }
}

}  // namespace vek::gpu
