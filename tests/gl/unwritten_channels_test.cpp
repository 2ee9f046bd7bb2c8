// A program may read channels of a temporary that it never wrote. What it computes from them is undefined, but the
// program still compiles, and draws what it computes from defined values, on a chip of each class.

#include <cmath>
#include <string>
#include <utility>

#include "renderer_test.h"

namespace vek::test {
namespace {

class UnwrittenChannels : public GlTest, public testing::WithParamInterface<ChipClass> {
 protected:
  UnwrittenChannels() { options.adapter = GetParam().adapter; }
};

/// Only t.x is written, and LIT reads nothing else of t. What it and the rest make goes where a front-facing filled
/// quad without fog, texturing or the colour sum does not show it; the front colour is p[0] times the normal's x.
constexpr char kProgram[] =
    "!!ARBvp1.0\n"
    "OPTION ARB_position_invariant;\n"
    "ATTRIB n = vertex.normal;\n"
    "PARAM p[] = {{1, 0.5, 0.25, 1}, {0.25, 0.5, 0, 0}, {1, -2.5e1, 0.5, 2}};\n"
    "ADDRESS A; TEMP t, u, v, w;\n"
    "ARL A.x, vertex.texcoord[0].x;\n"
    "DP3 t.x, n, p[A.x + 1];\n"
    "LIT u, t.yzwy; EXP v, n.x; LOG w, v.y; DST v, v, w; XPD w.xyz, v, p[A.x + 2]; POW v.z, w.x, v.w;\n"
    "SWZ v, w, -1, 0, x, -w;\n"
    "MOV result.color.back.secondary, v; MOV result.fogcoord, w; MOV result.pointsize, v.w;\n"
    "MOV result.texcoord[2], u; MOV result.texcoord[3], u; MUL result.color, p[A.x], n.x;\n"
    "END";

TEST_P(UnwrittenChannels, AProgramThatReadsThemDrawsWhatItsDefinedValuesGive) {
  glEnable(GL_VERTEX_PROGRAM_ARB);
  GL_PROC(ProgramStringARB)(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, sizeof kProgram - 1, kProgram);
  GLint errorAt = 0;
  glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &errorAt);
  ASSERT_EQ(errorAt, -1);
  ClearTo(kBlack);
  glBegin(GL_QUADS);
  glNormal3f(0.75f, 1, 0);
  glTexCoord2f(0.5f, 0);
  for (const auto& [x, y] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) glVertex2i(x, y);
  glEnd();
  EXPECT_PIXEL(32, 32, {0.75f, 0.375f, 0.1875f, 0.75f});
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

/// Each writes red and green from defined channels, and blue and alpha, which the colour mask keeps out, from channels
/// that it never wrote: XPD and SCS leave some undefined, and a masked write leaves the rest as they were.
TEST_P(UnwrittenChannels, AFragmentProgramThatReadsThemDrawsWhatItsDefinedValuesGive) {
  const struct {
    const char* body;
    float red, green;
  } kCases[] = {
      {"MOV t.xy, {0.5, 0.25, 0.75, 1};", 0.5f, 0.25f},
      {"XPD t, {0, 0, 1, 0}, {0.25, -0.5, 0, 0};", 0.5f, 0.25f},
      {"SCS t.xy, {1}.x;", std::cos(1.0f), std::sin(1.0f)},
  };
  glEnable(GL_FRAGMENT_PROGRAM_ARB);
  glColorMask(GL_TRUE, GL_TRUE, GL_FALSE, GL_FALSE);
  for (const auto& c : kCases) {
    const std::string text = std::string("!!ARBfp1.0 TEMP t;") + c.body + " MOV result.color, t; END";
    GL_PROC(ProgramStringARB)
    (GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(text.size()), text.data());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << c.body;
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    ClearTo(kBlue);
    glColorMask(GL_TRUE, GL_TRUE, GL_FALSE, GL_FALSE);
    glRectf(-1, -1, 1, 1);
    EXPECT_PIXEL(32, 32, {c.red, c.green, 1, 1}) << c.body;
  }
}

INSTANTIATE_TEST_SUITE_P(Chips, UnwrittenChannels, testing::ValuesIn(kChipClasses), ChipClassName);

}  // namespace
}  // namespace vek::test
