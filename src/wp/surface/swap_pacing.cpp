#include "wp/surface/swap_pacing.h"

#include <algorithm>

#include "config/settings.h"
#include "device/kernel/kernel_interface.h"

namespace vek::wp {
namespace {

enum VerticalSync : uint32_t { kAlwaysOff, kDefaultOff, kDefaultOn, kAlwaysOn };

}  // namespace

SwapPacing::SwapPacing() : waitsForBlank_(config::CurrentSettings.OGLWaitVerticalSync >= kDefaultOn) {}

void SwapPacing::setInterval(int interval) {
  const uint32_t policy = config::CurrentSettings.OGLWaitVerticalSync;
  if (policy == kAlwaysOff || policy == kAlwaysOn) return;
  waitsForBlank_ = interval == 1;
  interval_ = interval > 1 ? static_cast<uint32_t>(interval) : 0;
  started_ = false;
}

void SwapPacing::wait(device::KernelConnection& kernel) {
  if (interval_ == 0) return;
  // The kernel takes a target of 0 as a question, so one that wraps to it waits a blank longer.
  lastBlank_ = kernel.verticalBlankCount(started_ ? std::max(lastBlank_ + interval_, 1u) : 0);
  started_ = true;
}

}  // namespace vek::wp
