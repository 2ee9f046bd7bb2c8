// Vertex programs that keep more values live than the unit has registers, through long straight code: every road
// loads them and draws what the arithmetic gives, however many of the values the compiler keeps in memory meanwhile.

#include <array>
#include <string>

#include "base/text.h"
#include "renderer_test.h"

namespace vek::test {
namespace {

constexpr int kLive = 200;
constexpr int kRounds = 40;
constexpr float kStep = 1.0f / 256;
constexpr float kShare = 1.0f / 400;
constexpr Color kVertexColor = {0.8f, 0.6f, 0.4f, 1.0f};

/// Which value round `round` adds to value `i`: a different one each round, so that no value can be folded away.
int Partner(int round, int i) { return (i + 1 + 7 * round) % kLive; }
float Scale(int i) { return static_cast<float>(i + 1) / kLive; }

/// Value i starts as the colour scaled by (i + 1) / 200; each round adds 1/256 of its partner to each value in turn;
/// the result is the sum of all of them, over 400.
Color Expected() {
  Color result{};
  for (int c = 0; c < 3; ++c) {
    std::array<float, kLive> t;
    for (int i = 0; i < kLive; ++i) t[i] = kVertexColor[c] * Scale(i);
    for (int round = 0; round < kRounds; ++round) {
      for (int i = 0; i < kLive; ++i) t[i] = t[Partner(round, i)] * kStep + t[i];
    }
    for (int i = 0; i < kLive; ++i) result[c] = t[i] * kShare + result[c];
  }
  result[3] = 1.0f;
  return result;
}

std::string ArbProgram() {
  std::string text = "!!ARBvp1.0\nTEMP r";
  for (int i = 0; i < kLive; ++i) text += Format(", t%d", i);
  text += Format(";\nPARAM k = {%.9g, %.9g, 0, 1};\n", kStep, kShare);
  for (int i = 0; i < kLive; ++i) text += Format("MUL t%d, vertex.color, %.9g;\n", i, Scale(i));
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < kLive; ++i) text += Format("MAD t%d, t%d, k.x, t%d;\n", i, Partner(round, i), i);
  }
  text += "MUL r, t0, k.y;\n";
  for (int i = 1; i < kLive; ++i) text += Format("MAD r, t%d, k.y, r;\n", i);
  return text + "MOV result.position, vertex.position;\nMOV result.color.xyz, r;\nMOV result.color.w, k.w;\nEND\n";
}

std::string GlslShader() {
  std::string text = "void main() {\n";
  for (int i = 0; i < kLive; ++i) text += Format("  vec3 t%d = gl_Color.rgb * %.9g;\n", i, Scale(i));
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < kLive; ++i) text += Format("  t%d = t%d * %.9g + t%d;\n", i, Partner(round, i), kStep, i);
  }
  text += Format("  vec3 r = t0 * %.9g;\n", kShare);
  for (int i = 1; i < kLive; ++i) text += Format("  r = t%d * %.9g + r;\n", i, kShare);
  return text + "  gl_Position = gl_Vertex;\n  gl_FrontColor = vec4(r, 1.0);\n}\n";
}

class SpilledValues : public GlTest {
 protected:
  Color DrawQuad() const {
    ClearTo({0, 0, 0, 0});
    glColor4fv(kVertexColor.data());
    glBegin(GL_QUADS);
    for (const auto& [x, y] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) glVertex2i(x, y);
    glEnd();
    return ReadPixel(options.width / 2, options.height / 2);
  }
};

TEST_F(SpilledValues, AnAssemblyProgramOfManyLiveValuesLoadsAndDraws) {
  GLint temporaries = 0;
  GL_PROC(GetProgramivARB)(GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_TEMPORARIES_ARB, &temporaries);
  if (temporaries <= kLive) GTEST_SKIP() << "the stage takes " << temporaries << " temporaries";
  const std::string text = ArbProgram();
  GL_PROC(BindProgramARB)(GL_VERTEX_PROGRAM_ARB, 1);
  GL_PROC(ProgramStringARB)
  (GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(text.size()), text.data());
  ASSERT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << glGetString(GL_PROGRAM_ERROR_STRING_ARB);
  glEnable(GL_VERTEX_PROGRAM_ARB);
  EXPECT_TRUE(IsColor(DrawQuad(), Expected()));
}

TEST_F(SpilledValues, AShaderOfManyLiveValuesLinksAndDraws) {
  const GLuint program = GL_PROC(CreateProgram)();
  ASSERT_TRUE(LinkShaders(program, GlslShader(), "void main() { gl_FragColor = gl_Color; }"));
  GL_PROC(UseProgram)(program);
  EXPECT_TRUE(IsColor(DrawQuad(), Expected()));
}

}  // namespace
}  // namespace vek::test
