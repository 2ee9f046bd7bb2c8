/*
 * Tracks the active lanes as one mask. A push saves the mask, a pop or an else derives the next
 * one from a saved mask, and a loop keeps its broken and continued lanes in its own record. Pops
 * and elses subtract those lanes, so they stay off until the loop's next round or its end.
 */
#include "gpu/yolt/shader/control_stack.h"

#include "gpu/yolt/shader/shader_fault.h"

namespace vek::gpu {

void ControlStack::reset(LaneMask lanes) {
  active_ = lanes;
  pushes_.clear();
  loops_.clear();
}

void ControlStack::push() {
  checkDepth();
  pushes_.push_back(active_);
}

void ControlStack::pop(unsigned count) {
  if (count == 0) return;
  requirePushes(count);
  // With masks A, B and C pushed, a pop of 2 restores B and leaves only A saved.
  active_ = pushes_[pushes_.size() - count] & ~parked();
  pushes_.resize(pushes_.size() - count);
}

void ControlStack::invert() {
  requirePushes(1);
  active_ = pushes_.back() & ~active_ & ~parked();
}

void ControlStack::enterLoop(const LoopCounter& counter, bool validOnly) {
  checkDepth();
  loops_.push_back({counter, validOnly, pushes_.size(), active_});
}

void ControlStack::breakLanes(LaneMask lanes) {
  innermostLoop().broken |= lanes;
  active_ &= ~lanes;
}

void ControlStack::continueLanes(LaneMask lanes) {
  innermostLoop().continued |= lanes;
  active_ &= ~lanes;
}

bool ControlStack::repeatLoop(LaneMask validLanes) {
  Loop& loop = innermostLoop();
  if (pushes_.size() != loop.pushesOutside) throw ShaderFault{"a loop ends inside a conditional"};
  active_ = loop.entered & ~loop.broken;
  loop.continued = 0;
  loop.counter.index += loop.counter.step;
  // The count drops before the test, so a loop entered with 1 remaining runs its body once. A
  // count of 0 would wrap round, so the caller must skip such a loop.
  if (--loop.counter.remaining != 0 && (loop.validOnly ? active_ & validLanes : active_) != 0) return true;
  active_ = loop.entered;
  loops_.pop_back();
  return false;
}

ControlStack::Loop& ControlStack::innermostLoop() {
  if (loops_.empty()) throw ShaderFault{"a loop instruction stands outside any loop"};
  return loops_.back();
}

void ControlStack::checkDepth() const {
  constexpr size_t kMaxDepth = 1024;
  if (pushes_.size() + loops_.size() >= kMaxDepth) throw ShaderFault{"the control stack overflows"};
}

void ControlStack::requirePushes(unsigned count) const {
  // Pushes made before the innermost loop began are out of reach until it ends.
  const size_t outside = loops_.empty() ? 0 : loops_.back().pushesOutside;
  if (pushes_.size() < outside + count) throw ShaderFault{"a pop or an else has no push"};
}

}  // namespace vek::gpu
