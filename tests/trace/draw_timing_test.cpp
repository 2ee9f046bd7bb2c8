#include "base/bits.h"
#include "context/headless.h"
#include "context/state/punt_state.h"
#include "gl/state/punt/punt_draws.h"
#include "platform/clock.h"
#include "trace/servers/draw_stats.h"
#include "trace/servers/perf_tool.h"

namespace vek::test {
namespace {

class DrawTiming : public Headless {
 protected:
  void SetUp() override {
    Headless::SetUp();
    if (HasFatalFailure()) return;
    LiveSettings.DrawStatsEnable = LiveSettings.DrawStatsTimeDraws = true;
    root = &Use(create());
  }
  void TearDown() override {
    ShutdownPerfServers();
    MakeCurrentCore(nullptr, nullptr, nullptr, nullptr);
    Headless::TearDown();
  }

  void endFrame() { PerfServerFrame(*root->hw, *root->driver, *root->state); }

  ContextRoot* root = nullptr;
};

TEST_F(DrawTiming, ASoftwareFallbackDrawMakesOneEntryForItsFrame) {
  endFrame();
  ASSERT_NE(DrawStats(), nullptr);
  root->punt->mode = PuntMode::FullSoftware;
  const int64_t before = platform::ReadPerformanceCounter();
  DrawArraysInPuntMode(*root->punt, HwPrimitive::Lines, 0);
  const int64_t after = platform::ReadPerformanceCounter();
  ASSERT_EQ(DrawStats()->entries().size(), 1u);
  EXPECT_EQ(DrawStats()->entries()[0].mode, ToUnderlying(HwPrimitive::Lines));
  // A duration, not the time at which the draw began.
  EXPECT_LE(DrawStats()->entries()[0].ns, static_cast<uint64_t>(after - before));

  endFrame();
  EXPECT_TRUE(DrawStats()->entries().empty());
  EXPECT_EQ(DrawStats()->frameNumber(), 2u);
}

}  // namespace
}  // namespace vek::test
