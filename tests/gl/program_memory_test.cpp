// A program that finds no GPU memory when a draw first needs it.
#include "support/gl_fixture.h"
#include "support/vertex_path.h"

namespace vek::test {
namespace {

using ProgramMemory = GlTest;

// The fixed-function program of the context's first draw cannot be placed: that draw is refused with
// GL_OUT_OF_MEMORY, and once memory is back the next draw loads the program and draws.
TEST_F(ProgramMemory, AProgramRefusedForMemoryIsLoadedAtTheNextDraw) {
  constexpr uint64_t kAmple = uint64_t{1} << 40;
  const auto cover = [] {
    glColor4f(0, 1, 0, 1);
    glRectf(-1, -1, 1, 1);
  };
  if (!BuffersTakeKernelMemory())
    GTEST_SKIP() << "the processor runs the vertex program, and the draw needs no GPU memory";
  glFinish();
  // No room in any heap: the kernel splits a budget between its heaps, so one of the bytes in use would still leave
  // room in the heap that holds less than its share.
  vekSetMemoryBudget(0, 0);
  cover();
  EXPECT_EQ(glGetError(), GLenum{GL_OUT_OF_MEMORY});

  vekSetMemoryBudget(kAmple, kAmple);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  cover();
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  EXPECT_TRUE(IsFilled(readBuffer(), kGreen));
}

}  // namespace
}  // namespace vek::test
