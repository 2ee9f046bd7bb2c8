// A draw that repeats the one before it emits nothing new for its vertex fetch; whatever changed in between must
// still show in the second draw.
#include <cstring>

#include "support/gl_fixture.h"

namespace vek::test {
namespace {

using RepeatedDraw = GlTest;

/// A triangle over the whole window, then one over its left half only; each vertex is followed by its colour.
constexpr float kVertices[] = {
    -1, -1, 0, 0, 0, 1, 3, -1, 0, 0, 0, 1, -1, 3, 0, 0, 0, 1, -1, -1, 0, 1, 1, 1, 0, -1, 0, 1, 1, 1, -1, 3, 0, 1, 1, 1,
};
constexpr GLsizei kStride = 6 * sizeof(float);
constexpr size_t kSecondTriangle = 3 * kStride;
constexpr int kLeft = 8, kRight = 56, kRow = 20;

struct Change {
  const char* name;
  void (*between)();
  Color left, right;
};

TEST_F(RepeatedDraw, WhatChangedBetweenTwoLikeDrawsShowsInTheSecond) {
  static const uint8_t kBluePixels[4 * 4 * 4] = {0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255,
                                                 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255,
                                                 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255,
                                                 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255};
  const Change kChanges[] = {
      {"nothing", [] {}, kRed, kRed},
      {"the current colour", [] { glColor4f(0, 1, 0, 1); }, kGreen, kGreen},
      // The driver draws the pixels with a stream and a fetch program of its own.
      {"pixels drawn by the driver",
       [] {
         glRasterPos2f(0.9f, 0.9f);
         glDrawPixels(4, 4, GL_RGBA, GL_UNSIGNED_BYTE, kBluePixels);
       },
       kRed, kRed},
      {"the position's offset",
       [] { glVertexPointer(3, GL_FLOAT, kStride, reinterpret_cast<const void*>(kSecondTriangle)); }, kRed, kBlack},
      {"a colour array", [] { glEnableClientState(GL_COLOR_ARRAY); }, kBlue, kBlue},
      {"the buffer's data",
       [] {
         GL_PROC(BufferData)
         (GL_ARRAY_BUFFER, sizeof kVertices - kSecondTriangle,
          reinterpret_cast<const std::byte*>(kVertices) + kSecondTriangle, GL_STATIC_DRAW);
       },
       kRed, kBlack},
      {"the buffer's data, in place",
       [] {
         GL_PROC(BufferSubData)
         (GL_ARRAY_BUFFER, 0, kSecondTriangle, reinterpret_cast<const std::byte*>(kVertices) + kSecondTriangle);
       },
       kRed, kBlack},
      // Storage given anew has the old one's size, and may come back at the same place.
      {"new storage of the same size",
       [] {
         GL_PROC(BufferData)(GL_ARRAY_BUFFER, sizeof kVertices, nullptr, GL_STATIC_DRAW);
         GL_PROC(BufferSubData)
         (GL_ARRAY_BUFFER, 0, kSecondTriangle, reinterpret_cast<const std::byte*>(kVertices) + kSecondTriangle);
       },
       kRed, kBlack},
      {"a mapping written",
       [] {
         void* const bytes = GL_PROC(MapBuffer)(GL_ARRAY_BUFFER, GL_WRITE_ONLY);
         std::memcpy(bytes, reinterpret_cast<const std::byte*>(kVertices) + kSecondTriangle, kSecondTriangle);
         GL_PROC(UnmapBuffer)(GL_ARRAY_BUFFER);
       },
       kRed, kBlack},
      // Four red pixels read as floats make a first triangle whose first and last corners meet: nothing is drawn.
      {"pixels read into it",
       [] {
         GLint buffer = 0;
         glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
         GL_PROC(BindBuffer)(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(buffer));
         PresentBeforeTheFirstRead();
         glReadPixels(0, 0, 4, 1, GL_RGBA, GL_FLOAT, nullptr);
         GL_PROC(BindBuffer)(GL_PIXEL_PACK_BUFFER, 0);
       },
       kBlack, kBlack},
      // State that the hardware validation sends, not the vertex fetch.
      {"the alpha test", [] { glEnable(GL_ALPHA_TEST), glAlphaFunc(GL_NEVER, 0); }, kBlack, kBlack},
      {"blending", [] { glEnable(GL_BLEND), glBlendFunc(GL_ZERO, GL_ONE); }, kBlack, kBlack},
      {"the viewport", [] { glViewport(0, 0, 32, 64); }, kRed, kBlack},
      {"polygons as points", [] { glPolygonMode(GL_FRONT_AND_BACK, GL_POINT); }, kBlack, kBlack},
      {"points drawn between", [] { glDrawArrays(GL_POINTS, 0, 3); }, kRed, kRed},
      {"lines drawn between", [] { glDrawArrays(GL_LINE_STRIP, 0, 3); }, kRed, kRed},
  };
  GLuint buffer = 0;
  GL_PROC(GenBuffers)(1, &buffer);
  for (const Change& change : kChanges) {
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, buffer);
    GL_PROC(BufferData)(GL_ARRAY_BUFFER, sizeof kVertices, kVertices, GL_STATIC_DRAW);
    glVertexPointer(3, GL_FLOAT, kStride, nullptr);
    glColorPointer(3, GL_FLOAT, kStride, reinterpret_cast<const void*>(3 * sizeof(float)));
    glEnableClientState(GL_VERTEX_ARRAY);
    glColor4f(1, 0, 0, 1);
    ClearTo(kBlack);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    change.between();
    ClearTo(kBlack);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    EXPECT_PIXEL(kLeft, kRow, change.left) << change.name;
    EXPECT_PIXEL(kRight, kRow, change.right) << change.name;
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glPopAttrib();
  }
  GL_PROC(DeleteBuffers)(1, &buffer);
}

}  // namespace
}  // namespace vek::test
