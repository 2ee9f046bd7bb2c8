/*
 * Builds a vertex shader that transforms the position by the bound matrix and writes the square of
 * an invariant, swizzled, as the colour, then draws with it while both inputs change.
 */
#include "support/gl_fixture.h"

namespace vek::test {
namespace {

using ExtVertexShader = GlTest;

TEST_F(ExtVertexShader, FollowsItsBoundMatrixAndItsInvariants) {
  const GLuint matrix = GL_PROC(BindParameterEXT)(GL_MVP_MATRIX_EXT);
  const GLuint position = GL_PROC(BindParameterEXT)(GL_CURRENT_VERTEX_EXT);
  const GLuint tint = GL_PROC(GenSymbolsEXT)(GL_VECTOR_EXT, GL_INVARIANT_EXT, GL_FULL_RANGE_EXT, 1);
  GL_PROC(BindVertexShaderEXT)(GL_PROC(GenVertexShadersEXT)(1));
  GL_PROC(BeginVertexShaderEXT)();
  const GLuint local = GL_PROC(GenSymbolsEXT)(GL_VECTOR_EXT, GL_LOCAL_EXT, GL_FULL_RANGE_EXT, 1);
  GL_PROC(ShaderOp2EXT)(GL_OP_MULTIPLY_MATRIX_EXT, GL_OUTPUT_VERTEX_EXT, matrix, position);
  GL_PROC(ShaderOp2EXT)(GL_OP_MUL_EXT, local, tint, tint);
  GL_PROC(SwizzleEXT)(GL_OUTPUT_COLOR0_EXT, local, GL_Y_EXT, GL_X_EXT, GL_ZERO_EXT, GL_ONE_EXT);
  GL_PROC(EndVertexShaderEXT)();
  glEnable(GL_VERTEX_SHADER_EXT);

  // The shader squares this to (0.25, 1, 1, 0), and the swizzle to y, x, 0, 1 gives (1, 0.25, 0,
  // 1). Red gives y = 0 and x = 1, hence green on the right half.
  GL_PROC(SetInvariantEXT)(tint, GL_FLOAT, Color{0.5f, 1, 1, 0}.data());
  glRectf(-1, -1, 0, 1);
  GL_PROC(SetInvariantEXT)(tint, GL_FLOAT, kRed.data());
  glTranslatef(1, 0, 0);
  glRectf(-1, -1, 0, 1);
  EXPECT_TRUE(Shows(readBuffer(), [](int x, int) { return x < 32 ? Color{1, 0.25f, 0, 1} : kGreen; }));

  glDisable(GL_VERTEX_SHADER_EXT);
  glRectf(-2, -1, 0, 1);
  EXPECT_TRUE(IsFilled(readBuffer(), kWhite));
}

}  // namespace
}  // namespace vek::test
