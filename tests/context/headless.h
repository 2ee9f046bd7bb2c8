#pragma once

#include "config/settings.h"
#include "context/context_root.h"
#include "context/table/command.h"
#include "context/thread_binding.h"
#include "device/page_tracker/page_tracker.h"
#include "gl/state/drawable.h"
#include "gl/state/state_record.h"
#include "gl/state/validation.h"
#include "kernel/kernel_driver.h"
#include "mt/activation.h"
#include "support/scratch_root.h"
#include "wp/display_device.h"
#include "wp/lifecycle/lifecycle.h"

namespace vek::test {

/// Calls a command as the runtime would.
template <Slot S, class... Args>
auto Gl(Args... args) {
  return Call<S>(*tBinding.entries, args...);
}

inline GLenum TakeError() { return std::exchange(CurrentContextRoot()->state->pendingError, GL_NO_ERROR); }

/// While it lives, contexts are made without the capture cache, for tests that look into the ordinary draw path.
class WithoutCaptureCache {
 public:
  WithoutCaptureCache() : mode_(CurrentPageTrackingMode()) { SetPageTrackingMode(PageTrackingMode::Off); }
  WithoutCaptureCache(const WithoutCaptureCache&) = delete;
  WithoutCaptureCache& operator=(const WithoutCaptureCache&) = delete;
  ~WithoutCaptureCache() { SetPageTrackingMode(mode_); }

 private:
  PageTrackingMode mode_;
};

/// Real contexts on the real device, with their entries in force although they have no surface.
class Headless : public testing::Test {
 protected:
  void SetUp() override {
    device = OpenDisplayDevice(displaySettings, nullptr);
    ASSERT_TRUE(device);
    // The first context of a process, as a rule the display's own, never gets the fixed record.
    destroy(create());
  }

  void TearDown() override {
    while (!contexts_.empty()) destroy(*contexts_.back());
    device.reset();
    EXPECT_EQ(Counter("faults"), 0u);
    EXPECT_EQ(Counter("liveAllocations"), 0u);
  }

  static uint64_t Counter(const char* name) { return kernel::KernelDriver::Instance().counter(name); }

  ContextRoot& create() { return *contexts_.emplace_back(InitContextCore(*device, nullptr, nullptr)); }
  void destroy(ContextRoot& root) {
    std::erase(contexts_, &root);
    DestroyContextCore(&root);
  }
  static ContextRoot& Use(ContextRoot& root) {
    EXPECT_TRUE(MakeCurrentCore(&root, nullptr, nullptr, nullptr));
    ActivateContext(*root.driver);
    if (!std::exchange(root.madeCurrent, true)) BindStateToDrawable(*root.state, {});
    ApplyAllStateGroups(*root.state);
    return root;
  }

  ScratchRoot scratch;
  /// What the device is opened with.
  DisplaySettings displaySettings;
  std::unique_ptr<DeviceHandle> device;

 private:
  std::vector<ContextRoot*> contexts_;
};

}  // namespace vek::test
