/*
 * Checks the load balance that moves large triangle draws from the GPU to the processor.
 * SetupDrawContext must come first, since it gives the default threshold of 1 that the balance
 * test relies on. The balance returns true for a draw that stays on the GPU and notes the other
 * outcome in the context's path flags, so the two are compared together.
 */
#include "jit/draw/draw_context.h"

#include <gtest/gtest.h>

#include "device/device_fixture.h"
#include "device/hw_context.h"
#include "support/scratch_root.h"

namespace vek::jit {
namespace {

class DrawContextTest : public DeviceTest {
 protected:
  void TearDown() override {
    // Execution resumes before the base takes the device down, even if a test ended while it was
    // held back.
    kernel.deferExecution(false);
    DeviceTest::TearDown();
  }
  test::ScratchRoot root;
};

TEST_F(DrawContextTest, TheThresholdFileSetsHowFarTheGpuMayLag) {
  SoftVapDrawContext draw;
  ASSERT_TRUE(SetupDrawContext(draw, *context, nullptr));
  EXPECT_EQ(draw.loadBalanceThreshold, 1);
  root.write(kLoadBalanceThresholdFile, "3\n");
  ReadLoadBalanceThreshold(draw);
  EXPECT_EQ(draw.loadBalanceThreshold, 3);
  // The guard band stays 128 pixels inside the hardware's.
  EXPECT_FLOAT_EQ(draw.guardBand.xMin, 128 - context->caps().state.guardBandNegative);
  EXPECT_FLOAT_EQ(draw.guardBand.yMax, context->caps().state.guardBandPositive - 128);
}

TEST_F(DrawContextTest, LargeTriangleDrawsGoToTheProcessorOnlyWhileTheGpuLags) {
  SoftVapDrawContext draw;
  ASSERT_TRUE(SetupDrawContext(draw, *context, nullptr));
  constexpr uint32_t kTriangles = 4, kLines = 1;
  EXPECT_TRUE(SoftVapLoadBalance(draw, kTriangles, 24));  // the GPU has caught up

  kernel.deferExecution(true);
  context->flush();
  context->flush();
  struct Case {
    uint32_t mode, count;
    bool gpu;
  };
  // Triangles move at 24 vertices but not at 23, and 300 line vertices stay; the order turns the
  // path flag on, off and on again.
  const Case kCases[] = {{kTriangles, 24, false}, {kTriangles, 23, true}, {kLines, 300, true}, {kTriangles, 99, false}};
  for (const Case& c : kCases) {
    EXPECT_EQ(SoftVapLoadBalance(draw, c.mode, c.count), c.gpu) << c.mode << " " << c.count;
    EXPECT_EQ(context->pathFlags.any(device::VertexPath::BalancedToProcessor), !c.gpu) << c.mode << " " << c.count;
  }
  kernel.deferExecution(false);
  context->finish();
  EXPECT_TRUE(SoftVapLoadBalance(draw, kTriangles, 24));
  EXPECT_FALSE(context->pathFlags.any(device::VertexPath::BalancedToProcessor));
}

}  // namespace
}  // namespace vek::jit
