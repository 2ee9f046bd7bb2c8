/*
 * Moves a run through the steps of its program. `follow` expects `take` to have gone past the step
 * already, and changes `next_` only where the run does not simply go on. Open loops and switches
 * stand in `blocks_`, innermost last, and `calls_` keeps how many were open at each call. A
 * `next_` of UINT32_MAX ends the run.
 */
#include "swrast/shader/sw_flow.h"

#include <algorithm>

namespace vek::swrast {
namespace {

using il::Opcode;

/// A run that has gone round its loops this often is ended, as a GPU's would be.
constexpr uint64_t kMostRounds = 1 << 24;

}  // namespace

void SwFlow::restart() {
  next_ = 0;
  rounds_ = 0;
  blocks_.clear();
  calls_.clear();
}

bool SwFlow::exhausted() const { return rounds_ >= kMostRounds; }

int32_t SwFlow::loopCounter() const {
  const auto loop = std::find_if(blocks_.rbegin(), blocks_.rend(), [](const Block& block) { return block.isLoop; });
  return loop == blocks_.rend() ? 0 : loop->counter;
}

void SwFlow::enterLoop(const Step& step, const Choice& choice) {
  Block loop = {step.target, true, INT64_MAX};
  // A loop that sets no counter of its own carries on the one around it, with a step of 0, so
  // `loopCounter` still gives the outer value.
  if (!blocks_.empty()) loop.counter = blocks_.back().counter;
  if (step.instruction.opcode == Opcode::Loop) {
    loop.remaining = choice.loop[0];
    if (!(step.instruction.control & il::kLoopRepeats)) {
      loop.counter = choice.loop[1];
      loop.counterStep = choice.loop[2];
    }
  }
  // A count of 0 or less never opens the block, and the run goes on after `EndLoop`.
  if (loop.remaining > 0) return blocks_.push_back(loop);
  next_ = step.target + 1;
}

void SwFlow::enterSwitch(const Step& step, const Choice& choice) {
  const std::vector<Step>& steps = program_.steps();
  uint32_t end = step.target;
  while (steps[end].instruction.opcode != Opcode::EndSwitch) end = steps[end].target;
  // The counter is copied for a loop opened inside the switch, which starts from that of the last
  // block.
  blocks_.push_back({.end = end, .isLoop = false, .counter = blocks_.empty() ? 0 : blocks_.back().counter});
  next_ = choice.label;
}

/// Returns from the subroutine, or ends the program.
void SwFlow::leave() {
  next_ = calls_.empty() ? UINT32_MAX : calls_.back().returnTo;
  if (calls_.empty()) return;
  // Drops the loops and switches that the subroutine was still inside when it returned.
  blocks_.resize(calls_.back().blockCount);
  calls_.pop_back();
}

void SwFlow::follow(const Step& step, const Choice& choice) {
  const Opcode opcode = step.instruction.opcode;
  switch (opcode) {
    case Opcode::Else: next_ = step.target; return;
    case Opcode::Loop:
    case Opcode::WhileLoop: return enterLoop(step, choice);
    case Opcode::Switch: return enterSwitch(step, choice);
    case Opcode::EndSwitch: return blocks_.pop_back();
    case Opcode::EndMain: return leave();
    case Opcode::EndLoop: {
      Block& loop = blocks_.back();
      if (--loop.remaining == 0) return blocks_.pop_back();
      // The sum is made in 64 bits, so it cannot overflow before the clamp: 5 with a step of -8
      // gives 0.
      loop.counter = static_cast<int32_t>(std::clamp<int64_t>(int64_t{loop.counter} + loop.counterStep, 0, INT32_MAX));
      next_ = ++rounds_ < kMostRounds ? step.target + 1 : UINT32_MAX;
      return;
    }
    case Opcode::EndIf:
    case Opcode::Case:
    case Opcode::Default:
    case Opcode::Func:
    case Opcode::EndInline: return;
    default: break;
  }

  if (!choice.holds) {
    if (OpensIf(opcode)) next_ = step.target + 1;
  } else if (IsBreak(opcode)) {
    // This jumps over `EndLoop` or `EndSwitch`, so the block has to be closed here.
    next_ = blocks_.back().end + 1;
    blocks_.pop_back();
  } else if (IsContinue(opcode)) {
    while (!blocks_.back().isLoop) blocks_.pop_back();
    // Goes to `EndLoop` itself, which counts the round and decides whether another follows.
    next_ = blocks_.back().end;
  } else if (IsCall(opcode)) {
    calls_.push_back({std::exchange(next_, step.target), blocks_.size()});
  } else if (!OpensIf(opcode)) {
    leave();
  }
}

}  // namespace vek::swrast
