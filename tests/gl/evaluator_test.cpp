#include <vector>

#include "support/gl_fixture.h"

namespace vek::test {
namespace {

using Evaluators = GlTest;

TEST_F(Evaluators, AMeshTakesPositionsAndColorsFromItsMaps) {
  const GLfloat corners[] = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0};
  // Red is u squared, green is v.
  const GLfloat colors[] = {0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1};
  glMap2f(GL_MAP2_VERTEX_3, 2, 4, 3, 2, 0, 1, 6, 2, corners);
  glMap2f(GL_MAP2_COLOR_4, 2, 4, 4, 3, 0, 1, 12, 2, colors);
  glEnable(GL_MAP2_VERTEX_3);
  glEnable(GL_MAP2_COLOR_4);
  glMapGrid2f(16, 2, 4, 2, 0, 1);
  glEvalMesh2(GL_FILL, 0, 16, 0, 2);
  EXPECT_TRUE(Shows(readBuffer(), [](int x, int y) {
    const float u = (x + 0.5f) / 64, v = (y + 0.5f) / 64;
    return Color{u * u, v, 0, 1};
  }));

  // The current colour is not the maps' to change.
  glRectf(-1, -1, 1, 1);
  EXPECT_TRUE(IsFilled(readBuffer(), kWhite));
}

TEST_F(Evaluators, AutomaticNormalsAreLit) {
  // A plane whose normal is (-0.6, 0, 0.8).
  const GLfloat corners[] = {-1, -1, -0.75f, 1, -1, 0.75f, -1, 1, -0.75f, 1, 1, 0.75f};
  glMap2f(GL_MAP2_VERTEX_3, 0, 1, 3, 2, 0, 1, 6, 2, corners);
  for (GLenum capability : {GL_MAP2_VERTEX_3, GL_AUTO_NORMAL, GL_LIGHTING, GL_LIGHT0}) glEnable(capability);
  glEvalMesh2(GL_FILL, 0, 1, 0, 1);
  EXPECT_TRUE(IsFilled(readBuffer(), {0.68f, 0.68f, 0.68f, 1}));

  // The normals made for the mesh and for single points are not left behind as the current normal: a rectangle
  // drawn after them is lit by the normal given before.
  glNormal3f(0, 0, 1);
  glEvalMesh2(GL_FILL, 0, 1, 0, 1);
  glBegin(GL_POINTS);
  glEvalCoord2f(0.5f, 0.5f);
  glEvalPoint2(0, 1);
  glEnd();
  GLfloat normal[3];
  glGetFloatv(GL_CURRENT_NORMAL, normal);
  EXPECT_EQ(std::vector<GLfloat>(normal, normal + 3), (std::vector<GLfloat>{0, 0, 1}));
  glDisable(GL_MAP2_VERTEX_3);
  glRectf(-1, -1, 1, 1);
  EXPECT_TRUE(IsFilled(readBuffer(), {0.84f, 0.84f, 0.84f, 1}));
}

}  // namespace
}  // namespace vek::test
