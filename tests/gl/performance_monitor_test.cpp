/*
 * Drives performance monitors through select, begin, draw, end and read, on a fixture with a
 * current context. The first test checks the states a monitor passes through and the layout of its
 * result; the second reuses one monitor over three frames and compares the values. In both,
 * glFinish comes before the result is read.
 */
#include "support/gl_fixture.h"

namespace vek::test {
namespace {

using PerformanceMonitor = GlTest;

TEST_F(PerformanceMonitor, GivesTheSelectedCounterOnceItHasEnded) {
  GLint groups = 0;
  GLuint group = 0, counter = 0, monitor = 0;
  GL_PROC(GetPerfMonitorGroupsQEL)(&groups, 1, &group);
  ASSERT_GT(groups, 0);
  GLint counters = 0, mostActive = 0;
  GL_PROC(GetPerfMonitorCountersQEL)(group, &counters, &mostActive, 1, &counter);
  ASSERT_GT(counters, 0);
  GL_PROC(GenPerfMonitorsQEL)(1, &monitor);
  GL_PROC(SelectPerfMonitorCountersQEL)(monitor, GL_TRUE, group, 1, &counter);
  const auto read = [&](GLenum pname) {
    // Starts at a value that no check here expects, so a query that writes nothing fails.
    GLuint value = ~0u;
    GL_PROC(GetPerfMonitorCounterDataQEL)(monitor, pname, sizeof value, &value, nullptr);
    return value;
  };

  GL_PROC(BeginPerfMonitorQEL)(monitor);
  EXPECT_EQ(glGetError(), GL_NO_ERROR);
  // A monitor that is already running can't begin again. The refused call must leave the first run
  // going, since the single end below has to complete it.
  GL_PROC(BeginPerfMonitorQEL)(monitor);
  EXPECT_EQ(glGetError(), GL_INVALID_OPERATION);
  glRectf(-1, -1, 1, 1);
  GL_PROC(EndPerfMonitorQEL)(monitor);
  glFinish();
  EXPECT_EQ(read(GL_PERFMON_RESULT_AVAILABLE_QEL), 1u);

  // The result starts with the group and the counter, and the counter's value follows. Eight words
  // leave room for a value wider than one.
  GLuint result[8] = {~0u, ~0u};
  GLint written = 0;
  GL_PROC(GetPerfMonitorCounterDataQEL)(monitor, GL_PERFMON_RESULT_QEL, sizeof result, result, &written);
  EXPECT_EQ(static_cast<GLuint>(written), read(GL_PERFMON_RESULT_SIZE_QEL));
  EXPECT_EQ(result[0], group);
  EXPECT_EQ(result[1], counter);
  GL_PROC(DeletePerfMonitorsQEL)(1, &monitor);
}

// On linked GPUs that take turns at frames, the frames after each other run on different GPUs: each frame's monitor
// counts what its own GPU did, not what the other left in the results.
TEST_F(PerformanceMonitor, CountsTheSameWorkAlikeInFramesAfterEachOther) {
  GLuint group = 0, counter = 0, monitor = 0;
  GL_PROC(GetPerfMonitorGroupsQEL)(nullptr, 1, &group);
  GL_PROC(GetPerfMonitorCountersQEL)(group, nullptr, nullptr, 1, &counter);
  GL_PROC(GenPerfMonitorsQEL)(1, &monitor);
  GL_PROC(SelectPerfMonitorCountersQEL)(monitor, GL_TRUE, group, 1, &counter);
  const auto counted = [&] {
    GL_PROC(BeginPerfMonitorQEL)(monitor);
    for (int draw = 0; draw < 10; ++draw) glRectf(-1, -1, 1, 1);
    GL_PROC(EndPerfMonitorQEL)(monitor);
    glFinish();
    GLuint result[3] = {};
    GL_PROC(GetPerfMonitorCounterDataQEL)(monitor, GL_PERFMON_RESULT_QEL, sizeof result, result, nullptr);
    // Ends the frame, so the next call of the lambda counts in a new one.
    SwapBuffers(dc);
    return result[2];
  };
  const GLuint first = counted(), second = counted(), third = counted();
  EXPECT_EQ(first, second);
  EXPECT_EQ(second, third);
  GL_PROC(DeletePerfMonitorsQEL)(1, &monitor);
}

}  // namespace
}  // namespace vek::test
