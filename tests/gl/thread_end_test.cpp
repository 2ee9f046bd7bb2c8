#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "support/gl_fixture.h"
#include "support/own_process.h"

namespace vek::test {
namespace {

using ThreadEnds = GlTest;

/// Clears the target to `background`, then draws a quad of `square` over its left half.
void DrawHalf(const Color& background, const Color& square) {
  glClearColor(background[0], background[1], background[2], background[3]);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glColor4fv(square.data());
  glBegin(GL_QUADS);
  glVertex2f(-1, -1);
  glVertex2f(0, -1);
  glVertex2f(0, 1);
  glVertex2f(-1, 1);
  glEnd();
}

testing::AssertionResult ShowsHalf(int width, int height, const Color& background, const Color& square) {
  return Shows(ReadPicture(width, height), [&](int x, int) { return x < width / 2 ? square : background; });
}

/// A thread that ends with its context current lets go of it as it ends, when much of the thread's own memory is
/// already gone: what it drew reaches the target, the context can be made current elsewhere, and the process goes on
/// drawing. Several rounds, so that an end that spoils memory which the process still uses shows as well.
TEST_F(ThreadEnds, WithItsContextCurrentAndLeaveItsWorkAndTheNextContextsDrawing) {
  constexpr int kSide = 16;
  constexpr Color kColors[][2] = {{kRed, kGreen}, {kBlue, kWhite}, {kGreen, kBlack}};
  const HDC otherDc = GetDC(createWindow(200, 0, kSide, kSide));
  for (const auto& [background, square] : kColors) {
    const HGLRC other = wglCreateContext(otherDc);
    ASSERT_NE(other, nullptr);
    std::thread([&] {
      ASSERT_TRUE(wglMakeCurrent(otherDc, other));
      // A finished frame first, so that the thread has drawn before its end as well as at it.
      DrawHalf(square, background);
      glFinish();
      DrawHalf(background, square);
    }).join();

    ASSERT_TRUE(wglMakeCurrent(otherDc, other)) << "the thread let go of its context as it ended";
    EXPECT_TRUE(ShowsHalf(kSide, kSide, background, square));
    DrawHalf(square, background);
    EXPECT_TRUE(ShowsHalf(kSide, kSide, square, background));
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    EXPECT_TRUE(wglDeleteContext(other));

    const HGLRC next = wglCreateContext(dc);
    ASSERT_TRUE(wglMakeCurrent(dc, next));
    DrawHalf(square, background);
    EXPECT_TRUE(ShowsHalf(options.width, options.height, square, background));
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    EXPECT_TRUE(wglDeleteContext(next));
  }
}

/// The body of the program below: threads draw, each in its own window and context, until the process exits under
/// them.
TEST_F(ThreadEnds, DISABLED_ExitWhileOthersDraw) {
  constexpr int kThreads = 3, kSide = 32;
  std::atomic<int> drawing = 0;
  for (int i = 0; i < kThreads; ++i) {
    const HDC threadDc = GetDC(createWindow(100 + 40 * i, 0, kSide, kSide));
    const HGLRC threadContext = wglCreateContext(threadDc);
    ASSERT_NE(threadContext, nullptr);
    std::thread([=, &drawing] {
      if (!wglMakeCurrent(threadDc, threadContext)) std::abort();
      for (int frame = 0;; ++frame) {
        DrawHalf(frame % 2 ? kRed : kBlue, kGreen);
        SwapBuffers(threadDc);
        if (frame == 0) drawing.fetch_add(1);
      }
    }).detach();
  }
  while (drawing.load() < kThreads) std::this_thread::yield();
  std::exit(0);
}

/// The process's end tears the driver down while the other threads are still drawing, and still ends as a success.
TEST_F(ThreadEnds, ExitWhileOthersDrawEndsTheProcessCleanly) {
  const int status = RunTestsInChildProcess("ThreadEnds.DISABLED_ExitWhileOthersDraw");
  ASSERT_NE(status, -1) << "could not start the program";
  ASSERT_TRUE(WIFEXITED(status)) << "the program ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace vek::test
