#include "sc/retry_state.h"

#include <utility>

#include "sc/compiler_context.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

bool TurnOn(bool& setting) { return !std::exchange(setting, true); }
bool TurnOff(bool& setting) { return std::exchange(setting, false); }

/// Where the attempt unrolled nothing, turning unrolling off would only repeat it: the setting changes, and the
/// policy goes on to its next step.
bool UnrollLess(CompileRetryState& state) {
  if (state.unrolledLoops == 0) return state.repeatsAttempt = TurnOff(state.unrollLoops);
  state.unrollLimit = state.unrolledLoops - 1;
  return true;
}

bool UseFewerRegisters(CompileRetryState& state, bool targetCanSpill) {
  if (TurnOn(state.minimiseRegisters)) {
    // A scheduler that never took its priority mode and placed no register would schedule the same again.
    state.repeatsAttempt = state.registerChoices == 0;
    state.maximiseParallelism = false;
    return true;
  }
  if (UnrollLess(state)) return true;
  // Where nothing can spill, a value computed once in front of a loop is better computed again inside it. Where
  // nothing moved, the attempt without it would be the same.
  if (!targetCanSpill) return state.hoistedInstructions > 0 && TurnOff(state.hoistInvariants);
  if (TurnOn(state.spillInputs)) {
    state.repeatsAttempt = state.spillableInputs == 0;
    return true;
  }
  // No pass orders its fetches by this setting, so that the attempt with it would be the same.
  if (TurnOn(state.keepFetchOrder)) return state.repeatsAttempt = true;
  // Where an attempt with spills already succeeded, the policy goes back to it instead. Where nothing spilled, the
  // slots change nothing.
  if (state.lastSuccess || !TurnOn(state.shareSpillSlots)) return false;
  state.repeatsAttempt = state.spilledRanges == 0;
  return true;
}

/// Spilling is so slow that everything which raises register pressure is given up at once. Where the attempt made no
/// use of any of it, the attempt without it would be the same one again.
bool AvoidSpilling(CompileRetryState& state) {
  const bool canDoBetter = (!state.minimiseRegisters && state.registerChoices > 0) ||
                           (state.arraysInRegisters && state.arraysMovedToRegisters > 0) || state.unrolledLoops > 0;
  if (state.spilledRanges == 0 || !canDoBetter || state.spillsAccepted) return false;
  state.lastSuccess = {state.minimiseRegisters, state.maximiseParallelism, state.arraysInRegisters, state.unrollLoops,
                       state.unrollLimit};
  state.minimiseRegisters = true;
  state.maximiseParallelism = state.arraysInRegisters = state.unrollLoops = false;
  state.unrollLimit = 0;
  return true;
}

}  // namespace

void CompileRetryState::seed(const CompilerContext& context) {
  *this = {};
  minimiseRegisters = context.isOptionEnabled(Option::MinimiseRegisters);
  maximiseParallelism = context.isOptionEnabled(Option::MaximiseParallelism);
  unrollLoops = context.isOptionEnabled(Option::UnrollLoops);
  spillInputs = context.isOptionEnabled(Option::SpillInputs);
  keepFetchOrder = !context.isOptionEnabled(Option::NoPriorityVeto);
  arraysInRegisters = context.isOptionEnabled(Option::ArraysInRegisters);
  unrollLimit = context.target().limits().unrolledLoops;
}

void CompileRetryState::onError(CompileError error, bool targetCanSpill) {
  // A step that would repeat the attempt is counted as one against the limit, and the next is chosen from the same
  // figures, which the repeat would have given again.
  do {
    repeatsAttempt = false;
    chooseStep(error, targetCanSpill);
    if (retry) ++retryCount;
  } while (retry && repeatsAttempt);
  if (retry) {
    unrolledLoops = spilledRanges = hoistedInstructions = registerChoices = 0;
    spillableInputs = arraysMovedToRegisters = 0;
  }
}

void CompileRetryState::chooseStep(CompileError error, bool targetCanSpill) {
  retry = false;
  if (retryCount >= kMaxRetries) return;
  switch (error) {
    case CompileError::None: retry = AvoidSpilling(*this); break;
    case CompileError::OutOfRegisters: retry = UseFewerRegisters(*this, targetCanSpill); break;
    case CompileError::ProgramTooLong: retry = UnrollLess(*this); break;
    case CompileError::ConstantPoolExhausted: retry = TurnOff(allowNewConstants); break;
    default: break;
  }
  if (!retry && error != CompileError::None && lastSuccess) {
    minimiseRegisters = lastSuccess->minimiseRegisters;
    maximiseParallelism = lastSuccess->maximiseParallelism;
    arraysInRegisters = lastSuccess->arraysInRegisters;
    unrollLoops = lastSuccess->unrollLoops;
    unrollLimit = lastSuccess->unrollLimit;
    lastSuccess.reset();
    retry = spillsAccepted = true;
  }
}

}  // namespace vek::sc
