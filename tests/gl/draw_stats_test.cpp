/*
 * Presents frames with private settings switched on, then compares the statistics file on disk
 * with the exact text expected, or expects no file at all when one of the two switches is missing.
 */
#include "support/gl_fixture.h"

namespace vek::test {
namespace {

class DrawStats : public ManualGlTest {};

TEST_F(DrawStats, MarksEachPresentedFrame) {
  // The final comparison covers the whole file, so this old line must be gone after the run.
  root.write("c:/drawstats.txt", "from an earlier run\n");
  options.privateSettings = "<DrawStatsEnable>1</DrawStatsEnable><DrawStatsTimeDraws>1</DrawStatsTimeDraws>";
  open();
  for (int frame = 0; frame < 3; ++frame) {
    glRectf(-1, -1, 1, 1);
    SwapBuffers(dc);
  }
  std::string expected;
  for (int frame = 0; frame < 3; ++frame) expected += "--- End of Frame ---\n";
  EXPECT_EQ(platform::ReadFile(*platform::HostPath("c:/drawstats.txt")), expected);
}

TEST_F(DrawStats, NeedsBothSwitches) {
  options.privateSettings = "<DrawStatsEnable>1</DrawStatsEnable>";
  open();
  SwapBuffers(dc);
  EXPECT_EQ(platform::ReadFile(*platform::HostPath("c:/drawstats.txt")), std::nullopt);
}

}  // namespace
}  // namespace vek::test
