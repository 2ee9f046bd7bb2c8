// A draw in a steady frame, with every array in a buffer object, takes no heap memory.
#include "support/allocation_count.h"
#include "support/gl_fixture.h"
#include "support/roads.h"
#include "support/vertex_path.h"

namespace vek::test {
namespace {

using SteadyDrawAllocations = GlTest;

TEST_F(SteadyDrawAllocations, DrawsFromBufferObjectsAllocateNothing) {
  // Vertices that the processor transforms, and pixels that the software renderer draws, take memory of their own.
  if (ProcessorTransformsEveryVertex(options)) GTEST_SKIP() << "the processor transforms every vertex";
  if (std::string_view(CurrentRoad().settings).find("<pickSoftwareICD>1") != std::string_view::npos)
    GTEST_SKIP() << "the software renderer draws every pixel";
  const float vertices[] = {-1, -1, 0, 3, -1, 0, -1, 3, 0};
  const GLushort indices[] = {0, 1, 2};
  GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 1);
  GL_PROC(BufferData)(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STATIC_DRAW);
  GL_PROC(BindBuffer)(GL_ELEMENT_ARRAY_BUFFER, 2);
  GL_PROC(BufferData)(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
  glVertexPointer(3, GL_FLOAT, 0, nullptr);
  glEnableClientState(GL_VERTEX_ARRAY);

  struct Draw {
    const char* name;
    void (*draw)();
  };
  const Draw kDraws[] = {
      {"glDrawArrays", [] { glDrawArrays(GL_TRIANGLES, 0, 3); }},
      {"glDrawElements", [] { glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr); }},
  };
  for (const Draw& d : kDraws) {
    // The first draws make what every later one reuses.
    for (int i = 0; i < 5; ++i) d.draw();
    const uint64_t before = AllocationCount();
    for (int i = 0; i < 20; ++i) d.draw();
    EXPECT_EQ(AllocationCount() - before, 0u) << d.name;
  }
  glFinish();
  EXPECT_PIXEL(32, 32, kWhite);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace vek::test
