#include "base/bits.h"
#include "context/headless.h"
#include "context/state/punt_state.h"
#include "gl/driver_context.h"
#include "platform/clock.h"
#include "trace/servers/draw_stats.h"
#include "trace/servers/perf_tool.h"

namespace vek::test {
namespace {

class DrawTiming : public Headless {
 protected:
  void SetUp() override {
    // Every draw takes the software renderer's road, which is the one that the timing is for.
    displaySettings.pickSoftwareICD = true;
    Headless::SetUp();
    if (HasFatalFailure()) return;
    config::LiveSettings.DrawStatsEnable = config::LiveSettings.DrawStatsTimeDraws = true;
    root = &Use(create());
  }
  void TearDown() override {
    trace::ShutdownPerfServers();
    wp::MakeCurrentCore(nullptr, nullptr, nullptr, nullptr);
    Headless::TearDown();
  }

  void endFrame() { trace::PerfServerFrame(*root->hw, *root->driver, *root->state); }

  context::ContextRoot* root = nullptr;
};

TEST_F(DrawTiming, ASoftwareFallbackDrawMakesOneEntryForItsFrame) {
  endFrame();
  ASSERT_NE(trace::DrawStats(), nullptr);
  const int64_t before = platform::ReadPerformanceCounter();
  root->driver->emission.drawArrays(ToUnderlying(hw::HwPrimitive::Lines), 0);
  const int64_t after = platform::ReadPerformanceCounter();
  ASSERT_EQ(root->punt->mode, context::PuntMode::FullSoftware);
  ASSERT_EQ(trace::DrawStats()->entries().size(), 1u);
  EXPECT_EQ(trace::DrawStats()->entries()[0].mode, ToUnderlying(hw::HwPrimitive::Lines));
  // A duration, not the time at which the draw began.
  EXPECT_LE(trace::DrawStats()->entries()[0].ns, static_cast<uint64_t>(after - before));

  endFrame();
  EXPECT_TRUE(trace::DrawStats()->entries().empty());
  EXPECT_EQ(trace::DrawStats()->frameNumber(), 2u);
}

}  // namespace
}  // namespace vek::test
