#include "support/gl_fixture.h"

namespace vek::test {
namespace {

using DisplayLists = GlTest;

GLuint Compile(const std::function<void()>& commands, GLenum mode = GL_COMPILE) {
  const GLuint list = glGenLists(1);
  glNewList(list, mode);
  commands();
  glEndList();
  return list;
}

void Cover(const Colour& colour) {
  glBegin(GL_QUADS);
  glColor4fv(colour.data());
  for (const auto& [x, y] : {std::pair(-1, -1), {1, -1}, {1, 1}, {-1, 1}}) glVertex2i(x, y);
  glEnd();
}

TEST_F(DisplayLists, RunWhenCalledAndOnlyInOneModeWhenCompiled) {
  ClearTo(kBlack);
  const GLuint red = Compile([] { Cover(kRed); });
  EXPECT_PIXEL(1, 1, kBlack);
  const GLuint green = Compile([] { Cover(kGreen); }, GL_COMPILE_AND_EXECUTE);
  EXPECT_PIXEL(1, 1, kGreen);
  glCallList(red);
  EXPECT_TRUE(IsFilled(readBuffer(), kRed));

  const GLubyte offsets[] = {0, 0, 0, static_cast<GLubyte>(green - red)};
  glListBase(red);
  glCallLists(2, GL_2_BYTES, offsets);
  EXPECT_PIXEL(1, 1, kGreen);
  glDeleteLists(red, 1);
  glCallList(red);
  EXPECT_PIXEL(1, 1, kGreen);
  EXPECT_FALSE(glIsList(red));
}

TEST_F(DisplayLists, KeepArraysImagesAndVectorsAsTheyWere) {
  GLfloat corners[] = {-1, -1, 3, -1, -1, 3};
  GLubyte texel[] = {9, 9, 9, 9, 255, 255, 0, 255};
  Colour colour = {0, 1, 1, 1};
  glVertexPointer(2, GL_FLOAT, 0, corners);
  const GLuint list = Compile([&] {
    glEnableClientState(GL_VERTEX_ARRAY);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    glEnable(GL_TEXTURE_2D);
    glColor4fv(colour.data());
    glDrawArrays(GL_TRIANGLES, 0, 3);
  });
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  glDisableClientState(GL_VERTEX_ARRAY);
  corners[2] = colour[1] = texel[5] = 0;
  glCallList(list);
  EXPECT_TRUE(IsFilled(readBuffer(), kGreen));
  EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
}

TEST_F(DisplayLists, ErrorsAriseWhenTheyRunAndRecursionEnds) {
  const GLuint faulty = Compile([] { glDepthFunc(0); });
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  glCallList(faulty);
  EXPECT_EQ(glGetError(), GLenum{GL_INVALID_ENUM});
  glEndList();
  EXPECT_EQ(glGetError(), GLenum{GL_INVALID_OPERATION});

  glCallList(Compile([&] {
    glTranslatef(1, 0, 0);
    glCallList(faulty + 1);
  }));
  GLfloat matrix[16], nesting = 0;
  glGetFloatv(GL_MODELVIEW_MATRIX, matrix);
  glGetFloatv(GL_MAX_LIST_NESTING, &nesting);
  EXPECT_EQ(matrix[12], nesting);
}

TEST_F(DisplayLists, AreSharedAndOutliveTheContextThatMadeThem) {
  const GLuint blue = Compile([] { Cover(kBlue); });
  const HGLRC first = std::exchange(context, wglCreateContext(dc));
  ASSERT_TRUE(wglShareLists(first, context) && wglMakeCurrent(dc, context) && wglDeleteContext(first));
  glCallList(blue);
  EXPECT_TRUE(IsFilled(readBuffer(), kBlue));
}

}  // namespace
}  // namespace vek::test
