// An enabled array with nothing to read from: no pointer, or the offset into a buffer that was deleted since. GL leaves
// such draws to the application; the driver refuses them rather than read from wherever the pointer leads.
#include <algorithm>
#include <memory>

#include "support/gl_fixture.h"

namespace vek::test {
namespace {

using ArrayMemory = GlTest;

constexpr float kTriangle[] = {-1, -1, 3, -1, -1, 3};

/// A buffer with a triangle that covers the window, bound to GL_ARRAY_BUFFER.
GLuint MakeTriangleBuffer() {
  GLuint buffer = 0;
  GL_PROC(GenBuffers)(1, &buffer);
  GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, buffer);
  GL_PROC(BufferData)(GL_ARRAY_BUFFER, sizeof kTriangle, kTriangle, GL_STATIC_DRAW);
  return buffer;
}

void DrawEachWay() {
  static const GLushort kIndices[] = {0, 1, 2};
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, kIndices);
  glBegin(GL_TRIANGLES);
  for (int i = 0; i < 3; ++i) glArrayElement(i);
  glEnd();
}

TEST_F(ArrayMemory, DrawsThatWouldReadNothingAreRefusedAndDrawNothing) {
  const auto withoutPointer = [] { glEnableClientState(GL_VERTEX_ARRAY); };
  const auto withDeletedBuffer = [] {
    const GLuint buffer = MakeTriangleBuffer();
    glVertexPointer(2, GL_FLOAT, 0, nullptr);
    glEnableClientState(GL_VERTEX_ARRAY);
    GL_PROC(DeleteBuffers)(1, &buffer);
  };
  const auto withDeletedColorBuffer = [] {
    glVertexPointer(2, GL_FLOAT, 0, kTriangle);
    const GLuint buffer = MakeTriangleBuffer();
    glColorPointer(4, GL_FLOAT, 0, reinterpret_cast<const void*>(64));
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    GL_PROC(DeleteBuffers)(1, &buffer);
  };
  for (const auto& leaveWithoutMemory : {+withoutPointer, +withDeletedBuffer, +withDeletedColorBuffer}) {
    ClearTo(kBlack);
    leaveWithoutMemory();
    DrawEachWay();
    // glArrayElement reads as zeros, so its triangle has no area.
    EXPECT_EQ(glGetError(), GL_INVALID_OPERATION);
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
    EXPECT_PIXEL(8, 8, kBlack);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
  }
}

TEST_F(ArrayMemory, NamingTheArrayAgainOrDisablingItDrawsAsBefore) {
  const GLuint buffer = MakeTriangleBuffer();
  glVertexPointer(2, GL_FLOAT, 0, nullptr);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  GL_PROC(DeleteBuffers)(1, &buffer);

  ClearTo(kBlack);
  glVertexPointer(2, GL_FLOAT, 0, kTriangle);
  glDisableClientState(GL_COLOR_ARRAY);
  glColor4fv(kGreen.data());
  glDrawArrays(GL_TRIANGLES, 0, 3);
  EXPECT_EQ(glGetError(), GL_NO_ERROR);
  EXPECT_PIXEL(8, 8, kGreen);
}

TEST_F(ArrayMemory, IndicesBeyondTheArraysOfABufferReadNothingOutsideIt) {
  // GL leaves what such an element draws undefined, but the GPU must not read outside memory to draw it: the fixture
  // fails a test in which it faults.
  const GLuint buffer = MakeTriangleBuffer();
  glVertexPointer(2, GL_FLOAT, 0, nullptr);
  glEnableClientState(GL_VERTEX_ARRAY);
  ClearTo(kBlack);
  glColor4fv(kRed.data());
  static const GLuint kIndices[] = {0, 1, 2, 0x7fffffff, 0xffffffff, 1};
  glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, kIndices);
  GL_PROC(DrawRangeElements)(GL_TRIANGLES, 0, 0xffffffff, 6, GL_UNSIGNED_INT, kIndices);
  EXPECT_EQ(glGetError(), GL_NO_ERROR);
  // The draws that follow are as ever.
  glColor4fv(kGreen.data());
  glDrawArrays(GL_TRIANGLES, 0, 3);
  EXPECT_PIXEL(8, 8, kGreen);
  glDisableClientState(GL_VERTEX_ARRAY);
  GL_PROC(DeleteBuffers)(1, &buffer);
}

TEST_F(ArrayMemory, ARangeBeyondClientArraysReadsOnlyWhatItsIndicesName) {
  // The range of glDrawRangeElements is a hint; only the indices say what is read. Arrays of exactly three vertices
  // let the address sanitizer see a read past them.
  const auto positions = std::make_unique<float[]>(std::size(kTriangle));
  std::ranges::copy(kTriangle, positions.get());
  const auto colors = std::make_unique<float[]>(12);
  for (int i = 0; i < 3; ++i) std::ranges::copy(kGreen, colors.get() + 4 * i);
  static const GLushort kIndices[] = {0, 1, 2};
  GLuint elements = 0;
  GL_PROC(GenBuffers)(1, &elements);
  GL_PROC(BindBuffer)(GL_ELEMENT_ARRAY_BUFFER, elements);
  GL_PROC(BufferData)(GL_ELEMENT_ARRAY_BUFFER, sizeof kIndices, kIndices, GL_STATIC_DRAW);
  glVertexPointer(2, GL_FLOAT, 0, positions.get());
  glColorPointer(4, GL_FLOAT, 0, colors.get());
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  for (const GLuint end : {3u, 4096u, 0xffffffu}) {
    for (const bool inBuffer : {false, true}) {
      SCOPED_TRACE(testing::Message() << "end " << end << (inBuffer ? ", indices in a buffer" : ", client indices"));
      GL_PROC(BindBuffer)(GL_ELEMENT_ARRAY_BUFFER, inBuffer ? elements : 0);
      ClearTo(kBlack);
      GL_PROC(DrawRangeElements)(GL_TRIANGLES, 0, end, 3, GL_UNSIGNED_SHORT, inBuffer ? nullptr : kIndices);
      EXPECT_EQ(glGetError(), GL_NO_ERROR);
      EXPECT_PIXEL(8, 8, kGreen);
    }
  }
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  GL_PROC(BindBuffer)(GL_ELEMENT_ARRAY_BUFFER, 0);
  GL_PROC(DeleteBuffers)(1, &elements);
}

TEST_F(ArrayMemory, IndicesPastTwoToTheTwentyFourthNameTheirOwnVertices) {
  // A buffer of 2^24 + 8 vertices, all at the origin but the three of a triangle over the window, which lie where an
  // index squeezed into 24 bits, or rounded to a float, names a vertex at the origin.
  constexpr GLuint kFirst = (1u << 24) + 1;
  constexpr size_t kVertices = (1u << 24) + 8;
  GLuint buffers[2] = {};
  GL_PROC(GenBuffers)(2, buffers);
  GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, buffers[0]);
  GL_PROC(BufferData)(GL_ARRAY_BUFFER, kVertices * 2 * sizeof(GLshort), nullptr, GL_STATIC_DRAW);
  const GLshort corners[3][2] = {{-1, -1}, {3, -1}, {-1, 3}};
  GLshort tail[16][2] = {};
  for (int k = 0; k < 3; ++k) std::ranges::copy(corners[k], tail[1 + 2 * k]);
  GL_PROC(BufferSubData)(GL_ARRAY_BUFFER, (kFirst - 1) * 2 * sizeof(GLshort), 7 * sizeof tail[0], tail);
  GL_PROC(BufferSubData)(GL_ARRAY_BUFFER, 2 * sizeof(GLshort), sizeof corners[0], corners[0]);
  // The second triangle spans more vertices than 24 bits can count.
  const GLuint indices[] = {kFirst, kFirst + 2, kFirst + 4, 1, kFirst + 2, kFirst + 4};
  GL_PROC(BindBuffer)(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  GL_PROC(BufferData)(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
  glVertexPointer(2, GL_SHORT, 0, nullptr);
  glEnableClientState(GL_VERTEX_ARRAY);
  glColor4fv(kGreen.data());
  for (const size_t triangle : {0, 1}) {
    for (const bool inBuffer : {false, true}) {
      SCOPED_TRACE(testing::Message() << "triangle " << triangle
                                      << (inBuffer ? ", indices in a buffer" : ", client indices"));
      GL_PROC(BindBuffer)(GL_ELEMENT_ARRAY_BUFFER, inBuffer ? buffers[1] : 0);
      const void* const from = inBuffer ? reinterpret_cast<const void*>(3 * sizeof(GLuint) * triangle)
                                        : static_cast<const void*>(indices + 3 * triangle);
      ClearTo(kBlack);
      GL_PROC(DrawRangeElements)(GL_TRIANGLES, triangle ? 1 : kFirst, kFirst + 4, 3, GL_UNSIGNED_INT, from);
      EXPECT_PIXEL(8, 8, kGreen);
      ClearTo(kBlack);
      glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, from);
      EXPECT_EQ(glGetError(), GL_NO_ERROR);
      EXPECT_PIXEL(8, 8, kGreen);
    }
  }
  glDisableClientState(GL_VERTEX_ARRAY);
  GL_PROC(BindBuffer)(GL_ELEMENT_ARRAY_BUFFER, 0);
  GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 0);
  GL_PROC(DeleteBuffers)(2, buffers);
}

}  // namespace
}  // namespace vek::test
