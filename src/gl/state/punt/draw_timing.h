#pragma once

#include <cstdint>

// The timing of the draws that the punt hands to their rendering mode. The software renderer does not time them
// itself: whoever keeps the timing installs a `DrawTimer`, as the performance tool's servers do at the first frame.

namespace vek::gl {

/// Takes the start and the end of each timed draw. Both are called from the thread that draws, for any context.
class DrawTimer {
 public:
  virtual void begin(uint32_t mode, uint32_t count) = 0;
  virtual void end() = 0;

 protected:
  ~DrawTimer() = default;
};

/// From now on each draw is timed into `timer`; null stops the timing. The timer must outlive every draw that may
/// have begun with it.
void InstallDrawTimer(DrawTimer* timer);

/// Null while no draw is timed, which is the rule.
DrawTimer* InstalledDrawTimer();

/// Times one draw that the software-fallback selection hands to its rendering mode.
class CallTiming {
 public:
  CallTiming(uint32_t mode, uint32_t count) : timer_(InstalledDrawTimer()) {
    if (timer_) timer_->begin(mode, count);
  }
  ~CallTiming() {
    if (timer_) timer_->end();
  }
  CallTiming(const CallTiming&) = delete;
  CallTiming& operator=(const CallTiming&) = delete;

 private:
  DrawTimer* timer_;
};

}  // namespace vek::gl
