#pragma once

#include <cstdlib>
#include <string>

#include "config/settings.h"
#include "context/context_root.h"
#include "context/table/command.h"
#include "context/thread_binding.h"
#include "device/page_tracker/page_tracker.h"
#include "gl/state/draw_state_commit.h"
#include "gl/state/drawable.h"
#include "gl/state/state_record.h"
#include "kernel/kernel_driver.h"
#include "mt/activation.h"
#include "support/scratch_root.h"
#include "wp/display_device.h"
#include "wp/lifecycle/lifecycle.h"

namespace vek::test {

/// Calls a command as the runtime would.
template <context::Slot S, class... Args>
auto Gl(Args... args) {
  return context::Call<S>(*context::tBinding.entries, args...);
}

inline GLenum TakeError() { return std::exchange(context::CurrentContextRoot()->state->pendingError, GL_NO_ERROR); }

/// While it lives, contexts are made without the capture cache, for tests that look into the ordinary draw path.
class WithoutCaptureCache {
 public:
  WithoutCaptureCache() : mode_(device::CurrentPageTrackingMode()) {
    device::SetPageTrackingMode(device::PageTrackingMode::Off);
  }
  WithoutCaptureCache(const WithoutCaptureCache&) = delete;
  WithoutCaptureCache& operator=(const WithoutCaptureCache&) = delete;
  ~WithoutCaptureCache() { device::SetPageTrackingMode(mode_); }

 private:
  device::PageTrackingMode mode_;
};

/// Real contexts on the real device, with their entries in force although they have no surface.
class Headless : public testing::Test {
 protected:
  void SetUp() override {
    if (!adapter.empty()) {
      ASSERT_TRUE(kernel::KernelDriver::Instance().selectAdapter(adapter)) << adapter;
    }
    device = wp::OpenDisplayDevice(displaySettings, nullptr);
    ASSERT_TRUE(device);
    // The first context of a process, as a rule the display's own, never gets the fixed record.
    destroy(create());
  }

  void TearDown() override {
    while (!contexts_.empty()) destroy(*contexts_.back());
    device.reset();
    EXPECT_EQ(Counter("faults"), 0u);
    EXPECT_EQ(Counter("liveAllocations"), 0u);
    // The next test of the process draws on the board that VEK_ADAPTER names.
    if (!adapter.empty()) {
      EXPECT_TRUE(kernel::KernelDriver::Instance().selectAdapter(EnvironmentAdapter()));
    }
  }

  static std::string EnvironmentAdapter() {
    const char* const named = std::getenv("VEK_ADAPTER");
    return named && *named ? named : "yolt";
  }

  static uint64_t Counter(const char* name) { return kernel::KernelDriver::Instance().counter(name); }

  context::ContextRoot& create() { return *contexts_.emplace_back(wp::InitContextCore(*device, nullptr, nullptr)); }
  void destroy(context::ContextRoot& root) {
    std::erase(contexts_, &root);
    wp::DestroyContextCore(&root);
  }
  static context::ContextRoot& Use(context::ContextRoot& root) {
    EXPECT_TRUE(wp::MakeCurrentCore(&root, nullptr, nullptr, nullptr));
    mt::ActivateContext(*root.driver);
    if (!std::exchange(root.madeCurrent, true)) gl::BindStateToDrawable(*root.state, {});
    gl::ApplyAllStateGroups(*root.state);
    return root;
  }

  ScratchRoot scratch;
  /// The board, as `VEK_ADAPTER` takes it, for a test whose counts are those of one chip; empty for the board that
  /// VEK_ADAPTER names.
  std::string adapter;
  /// What the device is opened with.
  config::DisplaySettings displaySettings;
  std::unique_ptr<context::DeviceHandle> device;

 private:
  std::vector<context::ContextRoot*> contexts_;
};

}  // namespace vek::test
