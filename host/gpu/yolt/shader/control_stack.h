#pragma once

#include <vector>

#include "gpu/pipeline/lanes.h"

namespace vek::gpu {

struct LoopCounter {
  static constexpr uint32_t kUnlimited = UINT32_MAX;

  uint32_t remaining = kUnlimited;
  int32_t index = 0;
  int32_t step = 0;
};

/// Which lanes are active, and the conditionals and loops that have switched the others off. Misuse throws
/// `ShaderFault`.
class ControlStack {
 public:
  void reset(LaneMask lanes);

  LaneMask active() const { return active_; }
  void keepActive(LaneMask lanes) { active_ &= lanes; }

  void push();
  void pop(unsigned count);
  /// Turns to the lanes that were active at the last push and are not now.
  void invert();

  /// With `validOnly` the loop does not go round for killed or uncovered lanes alone.
  void enterLoop(const LoopCounter& counter, bool validOnly);
  void breakLanes(LaneMask lanes);
  void continueLanes(LaneMask lanes);
  /// Starts another iteration, or else leaves the loop and returns false.
  bool repeatLoop(LaneMask validLanes);
  int32_t loopIndex() const { return loops_.empty() ? 0 : loops_.back().counter.index; }

 private:
  struct Loop {
    LoopCounter counter;
    bool validOnly;
    size_t pushesOutside;
    LaneMask entered;
    LaneMask broken = 0;
    LaneMask continued = 0;
  };

  Loop& innermostLoop();
  void checkDepth() const;
  void requirePushes(unsigned count) const;
  /// Lanes that no pop may bring back before their loop's end.
  LaneMask parked() const { return loops_.empty() ? 0 : loops_.back().broken | loops_.back().continued; }

  LaneMask active_ = 0;
  std::vector<LaneMask> pushes_;
  std::vector<Loop> loops_;
};

}  // namespace vek::gpu
