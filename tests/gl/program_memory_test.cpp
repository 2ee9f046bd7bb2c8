// A program that finds no GPU memory when a draw first needs it.
#include <string_view>
#include <utility>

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

// A link that finds no memory for the program's code says so, with GL_OUT_OF_MEMORY and its log, and links again
// once memory is back.
TEST_F(ProgramMemory, ALinkThatFindsNoMemorySaysSoAndLinksOnceMemoryIsBack) {
  constexpr uint64_t kAmple = uint64_t{1} << 40;
  const GLuint program = GL_PROC(CreateProgram)();
  const std::pair<GLenum, const char*> kSources[] = {
      {GL_VERTEX_SHADER, "void main() { gl_Position = ftransform(); }"},
      {GL_FRAGMENT_SHADER, "void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }"}};
  for (const auto& [kind, text] : kSources) {
    const GLuint shader = GL_PROC(CreateShader)(kind);
    GL_PROC(ShaderSource)(shader, 1, &text, nullptr);
    GL_PROC(CompileShader)(shader);
    GL_PROC(AttachShader)(program, shader);
    GL_PROC(DeleteShader)(shader);
  }
  const auto status = [&] {
    GLint linked = 0;
    GL_PROC(GetProgramiv)(program, GL_LINK_STATUS, &linked);
    return linked;
  };
  glFinish();
  vekSetMemoryBudget(0, 0);
  GL_PROC(LinkProgram)(program);
  const GLenum error = glGetError();
  vekSetMemoryBudget(kAmple, kAmple);
  if (status()) {
    // The processor runs both stages here, and the link needs no memory of the kernel's.
    EXPECT_EQ(error, GLenum{GL_NO_ERROR});
  } else {
    EXPECT_EQ(error, GLenum{GL_OUT_OF_MEMORY});
    char log[512] = {};
    GL_PROC(GetProgramInfoLog)(program, sizeof log, nullptr, log);
    EXPECT_NE(std::string_view(log).find("Out of memory"), std::string_view::npos) << log;
  }

  GL_PROC(LinkProgram)(program);
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  ASSERT_TRUE(status());
  ClearTo(kRed);
  GL_PROC(UseProgram)(program);
  glRectf(-1, -1, 1, 1);
  GL_PROC(UseProgram)(0);
  EXPECT_TRUE(IsFilled(readBuffer(), kGreen));
  GL_PROC(DeleteProgram)(program);
}

}  // namespace
}  // namespace vek::test
