#include <vector>

#include "support/gl_fixture.h"

namespace vek::test {
namespace {

using Words = std::vector<GLuint>;
using Floats = std::vector<GLfloat>;
constexpr GLuint kGuard = 0xDEAD;

void Triangle(float x, float z) {
  glBegin(GL_TRIANGLES);
  glVertex3f(x, 0, z);
  glVertex3f(x + 0.5f, 0, z);
  glVertex3f(x, 0.5f, z);
  glEnd();
}

/// Hits at window depths 0.25 to 0.5 under the name 7, nothing under 8, and the raster position under 8, 9.
GLint Pick(Words& buffer, GLsizei size) {
  glSelectBuffer(size, buffer.data());
  glRenderMode(GL_SELECT);
  glInitNames();
  glPushName(7);
  Triangle(-0.75f, 0);
  Triangle(0, -0.5f);
  glLoadName(8);
  Triangle(2, 0);
  glEnable(GL_CULL_FACE);
  glFrontFace(GL_CW);
  Triangle(0, 0);
  glFrontFace(GL_CCW);
  glDisable(GL_CULL_FACE);
  glPushName(9);
  glRasterPos3f(0, 0, 1);
  return glRenderMode(GL_RENDER);
}

using RenderModes = GlTest;

using GpuRenderModes = ManualGlTest;

TEST_F(GpuRenderModes, SelectionFindsTheSameHitsAndRestoresTheState) {
  options.privateSettings = "<TeskSpare>8</TeskSpare>";
  open();
  ClearTo(kBlue);
  Words buffer(10, kGuard);
  ASSERT_EQ(Pick(buffer, 9), 2);
  EXPECT_NEAR(buffer[1] / 4294967295.0, 0.25, 1e-4);
  EXPECT_NEAR(buffer[2] / 4294967295.0, 0.5, 1e-4);
  EXPECT_EQ(Words(buffer.begin() + 3, buffer.end()), (Words{7, 2, UINT32_MAX, UINT32_MAX, 8, 9, kGuard}));
  EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
  EXPECT_PIXEL(34, 34, kBlue);
  Triangle(0, 0);
  EXPECT_PIXEL(34, 34, kWhite);
  EXPECT_PIXEL(30, 30, kBlue);
}

TEST_F(RenderModes, CommandsCheckTheModeAndTheStack) {
  const auto gives = [](GLenum error, auto command) {
    command();
    return glGetError() == error;
  };
  GLuint word;
  GLfloat value;
  EXPECT_TRUE(gives(GL_NO_ERROR, glPopName));
  EXPECT_TRUE(gives(GL_INVALID_OPERATION, [] { glRenderMode(GL_SELECT); }));
  EXPECT_TRUE(gives(GL_INVALID_OPERATION, [] { glRenderMode(GL_FEEDBACK); }));
  EXPECT_TRUE(gives(GL_INVALID_ENUM, [] { glRenderMode(GL_RGB); }));
  EXPECT_TRUE(gives(GL_INVALID_ENUM, [&] { glFeedbackBuffer(-1, GL_RGB, &value); }));
  EXPECT_TRUE(gives(GL_INVALID_VALUE, [&] { glSelectBuffer(-1, &word); }));

  glSelectBuffer(1, &word);
  glRenderMode(GL_SELECT);
  EXPECT_TRUE(gives(GL_INVALID_OPERATION, [&] { glSelectBuffer(1, &word); }));
  EXPECT_TRUE(gives(GL_STACK_UNDERFLOW, glPopName));
  EXPECT_TRUE(gives(GL_INVALID_OPERATION, [] { glLoadName(1); }));
  for (GLuint name = 0; name < 64; ++name) glPushName(name);
  EXPECT_TRUE(gives(GL_STACK_OVERFLOW, [] { glPushName(64); }));
  EXPECT_EQ(glRenderMode(GL_RENDER), 0);
}

}  // namespace
}  // namespace vek::test
