#pragma once

#include <cstdint>

namespace vek::device {
class KernelConnection;
}  // namespace vek::device

namespace vek::wp {

/// Holds a surface's swaps to the display's vertical blanks.
class SwapPacing {
 public:
  SwapPacing();

  /// Without effect while the settings force the wait on or off.
  void setInterval(int interval);
  int interval() const { return waitsForBlank_ ? 1 : static_cast<int>(interval_); }

  /// An interval of 1 costs the processor nothing: the GPU waits, inside the swap.
  bool waitsForBlank() const { return waitsForBlank_; }

  /// Blocks until a longer interval has passed since the last call.
  void wait(device::KernelConnection& kernel);

 private:
  bool waitsForBlank_;
  uint32_t interval_ = 0;
  bool started_ = false;
  uint32_t lastBlank_ = 0;
};

}  // namespace vek::wp
