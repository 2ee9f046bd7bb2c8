// Arrays in buffer objects whose strides lie anywhere GL allows: a stride wider than the chip's fetch takes must still
// draw what the application gave, not nothing.
#include <cstring>
#include <vector>

#include "support/gl_fixture.h"

namespace vek::test {
namespace {

using ArrayStrides = GlTest;

/// A triangle that covers the window, green at each corner, its position and colour `stride` bytes apart for each
/// vertex.
std::vector<unsigned char> GreenTriangleRecords(GLsizei stride) {
  constexpr float kCorners[3][2] = {{-1, -1}, {3, -1}, {-1, 3}};
  constexpr float kGreen[4] = {0, 1, 0, 1};
  std::vector<unsigned char> records(size_t(stride) * 3);
  for (size_t v = 0; v < 3; ++v) {
    std::memcpy(&records[v * stride], kCorners[v], sizeof kCorners[v]);
    std::memcpy(&records[v * stride + 8], kGreen, sizeof kGreen);
  }
  return records;
}

TEST_F(ArrayStrides, ABufferObjectsArraysDrawAtEveryStride) {
  constexpr GLsizei kStrides[] = {24, 124, 128, 252, 256, 1024, 2044, 2048, 65536};
  static const GLushort kIndices[] = {0, 1, 2};
  for (const GLsizei stride : kStrides) {
    for (const bool generic : {false, true}) {
      const std::vector<unsigned char> records = GreenTriangleRecords(stride);
      GLuint buffer = 0;
      GL_PROC(GenBuffers)(1, &buffer);
      GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, buffer);
      GL_PROC(BufferData)(GL_ARRAY_BUFFER, records.size(), records.data(), GL_STATIC_DRAW);
      if (generic) {
        GL_PROC(VertexAttribPointer)(0, 2, GL_FLOAT, GL_FALSE, stride, nullptr);
        GL_PROC(EnableVertexAttribArray)(0);
      } else {
        glVertexPointer(2, GL_FLOAT, stride, nullptr);
        glEnableClientState(GL_VERTEX_ARRAY);
      }
      glColorPointer(4, GL_FLOAT, stride, reinterpret_cast<const void*>(8));
      glEnableClientState(GL_COLOR_ARRAY);
      for (const bool indexed : {false, true}) {
        ClearTo(kBlack);
        if (indexed)
          glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, kIndices);
        else
          glDrawArrays(GL_TRIANGLES, 0, 3);
        EXPECT_PIXEL(4, 4, kGreen) << "stride " << stride << (generic ? ", generic" : "")
                                   << (indexed ? ", indexed" : "");
        EXPECT_PIXEL(60, 60, kGreen) << "stride " << stride;
      }
      GL_PROC(DisableVertexAttribArray)(0);
      glDisableClientState(GL_VERTEX_ARRAY);
      glDisableClientState(GL_COLOR_ARRAY);
      GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 0);
      GL_PROC(DeleteBuffers)(1, &buffer);
    }
  }
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

}  // namespace
}  // namespace vek::test
