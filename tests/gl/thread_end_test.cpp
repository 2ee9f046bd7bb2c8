#include <malloc.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "support/gl_fixture.h"
#include "support/own_process.h"
#include "support/sanitizer.h"

namespace vek::test {
namespace {

class ThreadEnds : public GlTest {
 protected:
  void leaveWorkAndDrawNextContexts();
};

/// A chip without a vertex unit, whose vertices the processor transforms before the GPU draws them.
class ThreadEndsWithoutAVertexUnit : public ThreadEnds {
 protected:
  ThreadEndsWithoutAVertexUnit() { options.adapter = "29:0"; }
};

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

/// Whether a program that `RunTestsInChildProcess` ran ended with success; its failures are printed above.
testing::AssertionResult EndedWithSuccess(int status) {
  if (status == -1) return testing::AssertionFailure() << "could not start the program";
  if (WIFSIGNALED(status)) return testing::AssertionFailure() << "the program ended by signal " << WTERMSIG(status);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return testing::AssertionFailure() << "the program failed (above)";
  return testing::AssertionSuccess();
}

/// A thread that ends with its context current lets go of it as it ends, when much of the thread's own memory is
/// already gone: what it drew reaches the target, the context can be made current elsewhere, and the process goes on
/// drawing. Several rounds, so that an end that spoils memory which the process still uses shows as well.
void ThreadEnds::leaveWorkAndDrawNextContexts() {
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

TEST_F(ThreadEnds, WithItsContextCurrentAndLeaveItsWorkAndTheNextContextsDrawing) { leaveWorkAndDrawNextContexts(); }

/// The work that the thread leaves is drawn as it ends, through the processor's vertices and the chip's own draws.
TEST_F(ThreadEndsWithoutAVertexUnit, WithItsContextCurrentAndLeaveItsWorkAndTheNextContextsDrawing) {
  leaveWorkAndDrawNextContexts();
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

#ifdef VEK_UNDER_A_SANITIZER
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

/// The bytes that the heap has given out and not had back. The C library's heap counts a block that sits in a
/// thread's cache of freed blocks as given out, so the program below runs with those caches off and one arena, where
/// a block counts as free as soon as any thread frees it; a sanitizer counts what it gives out itself.
int64_t HeapInUse() {
#ifdef VEK_UNDER_A_SANITIZER
  return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  const struct mallinfo2 heap = mallinfo2();
  return static_cast<int64_t>(heap.uordblks + heap.hblkhd);
#endif
}

/// The body of the test below, in a process whose heap counts exactly what its callers hold.
TEST_F(ThreadEnds, DISABLED_FramesOnThreadsOfTheirOwn) {
  {
    void* block = std::malloc(200);
    asm volatile("" : : "r"(block) : "memory");
    const int64_t held = HeapInUse();
    std::free(block);
    ASSERT_LT(HeapInUse(), held) << "the heap keeps a freed block as given out, so it cannot count what is kept";
  }
  const auto frameOnANewThread = [&](int frame, int pictures = 1) {
    ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
    std::thread([&] {
      EXPECT_TRUE(wglMakeCurrent(dc, context));
      for (int picture = 0; picture < pictures; ++picture) DrawHalf(frame % 2 ? kRed : kBlue, kGreen);
      SwapBuffers(dc);
      EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
    }).join();
    ASSERT_TRUE(wglMakeCurrent(dc, context));
  };
  const auto heapInUse = [] {
    glFinish();
    return HeapInUse();
  };
  // The first few hundred frames fill what the driver keeps for any thread. They also draw their picture many times
  // over, more than the counted frames draw together: the context's streams make a further block only once their
  // first is full, and that must have happened before the count starts. Of two runs of frames after them, the lesser
  // growth counts, since a cache that grows once may grow during either.
  constexpr int kFirstFrames = 400, kFrames = 1000, kPicturesOfAFirstFrame = 10;
  for (int frame = 0; frame < kFirstFrames; ++frame) frameOnANewThread(frame, kPicturesOfAFirstFrame);
  int64_t growth[2];
  for (int64_t& grown : growth) {
    const int64_t before = heapInUse();
    for (int frame = 0; frame < kFrames; ++frame) frameOnANewThread(frame);
    grown = heapInUse() - before;
  }
  EXPECT_LT(std::min(growth[0], growth[1]), kFrames * 8)
      << "bytes after " << kFrames << " threads, twice: " << growth[0] << ", " << growth[1];
}

/// An application that draws each frame on a thread of its own, made for the frame, leaves nothing of those threads
/// behind: the heap after some thousands of them holds what it held after the first few hundred.
TEST_F(ThreadEnds, ThreadsMadeForEachFrameLeaveNoMemoryBehind) {
  EXPECT_TRUE(EndedWithSuccess(
      RunTestsInChildProcess("ThreadEnds.DISABLED_FramesOnThreadsOfTheirOwn",
                             {"GLIBC_TUNABLES=glibc.malloc.tcache_count=0:glibc.malloc.arena_max=1"})));
}

/// The process's end tears the driver down while the other threads are still drawing, and still ends as a success.
TEST_F(ThreadEnds, ExitWhileOthersDrawEndsTheProcessCleanly) {
  EXPECT_TRUE(EndedWithSuccess(RunTestsInChildProcess("ThreadEnds.DISABLED_ExitWhileOthersDraw")));
}

}  // namespace
}  // namespace vek::test
