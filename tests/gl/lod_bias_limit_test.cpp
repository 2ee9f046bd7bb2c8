// The LOD bias of a lookup is the texture's, the unit's and the program's together, limited to
// GL_MAX_TEXTURE_LOD_BIAS either way before it moves the level of detail.

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "base/text.h"
#include "renderer_test.h"

namespace vek::test {
namespace {

constexpr int kSide = 64;
constexpr int kLastLevel = 6;
constexpr int kUnit = 3;

/// Level d of the texture holds the grey d / 8.
Color LevelGrey(int level) { return {level / 8.0f, level / 8.0f, level / 8.0f, 1}; }

/// A texture of 64 x 64 texels on the bound unit whose level d holds LevelGrey(d), sampled at the nearest level.
void FillLevels() {
  for (int level = 0; level <= kLastLevel; ++level) {
    const int side = kSide >> level;
    const std::vector<Color> texels(side * side, LevelGrey(level));
    glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, side, side, 0, GL_RGBA, GL_FLOAT, texels.data());
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

enum class Way { FixedFunction, ArbTxb, GlslBias };

struct BiasCase {
  int lambda;  ///< Of the square before any bias.
  float object, unit, program;

  /// The level that GL takes, nearest of the mipmaps.
  int level() const {
    const float limit = 16;
    const float bias = std::clamp(object + unit + program, -limit, limit);
    return std::clamp(static_cast<int>(std::lround(static_cast<float>(lambda) + bias)), 0, kLastLevel);
  }
  friend std::ostream& operator<<(std::ostream& out, const BiasCase& c) {
    return out << "lambda " << c.lambda << ", biases " << c.object << " + " << c.unit << " + " << c.program;
  }
};

constexpr BiasCase kCases[] = {
    // Past the limit from the texture or the unit alone, and from the two together.
    {-17, 20, 0, 0},
    {-17, 0, 20, 0},
    {-17, 10, 10, 0},
    {18, -20, 0, 0},
    {18, 0, -10, -10},
    // The program's bias counts towards the same limit.
    {-17, 0, 0, 20},
    {-17, 10, 0, 10},
    // The sum is limited, not each part.
    {-14, 20, 0, -3},
    {-14, 0, 24, -6},
    {18, -20, 0, 3},
    // Within the limit nothing is lost.
    {3, 1, 1, -1},
    {-12, 6, 4, 4},
};

class LodBiasLimit : public GlTest, public testing::WithParamInterface<Way> {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    GL_PROC(ActiveTexture)(GL_TEXTURE0 + kUnit);
    glBindTexture(GL_TEXTURE_2D, 5);
    FillLevels();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    if (GetParam() == Way::FixedFunction) glEnable(GL_TEXTURE_2D);
    if (GetParam() == Way::ArbTxb) useArbProgram();
    if (GetParam() == Way::GlslBias) useGlslProgram();
  }

  void useArbProgram() {
    const std::string text = Format(
        "!!ARBfp1.0\n"
        "TEMP c;\n"
        "MOV c, fragment.texcoord[%d];\n"
        "MOV c.w, program.local[0].x;\n"
        "TXB result.color, c, texture[%d], 2D;\n"
        "END\n",
        kUnit, kUnit);
    GLuint program = 0;
    GL_PROC(GenProgramsARB)(1, &program);
    GL_PROC(BindProgramARB)(GL_FRAGMENT_PROGRAM_ARB, program);
    GL_PROC(ProgramStringARB)
    (GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(text.size()), text.data());
    ASSERT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    glEnable(GL_FRAGMENT_PROGRAM_ARB);
  }

  void useGlslProgram() {
    const GLuint program = GL_PROC(CreateProgram)();
    ASSERT_TRUE(LinkShaders(program, "void main() { gl_Position = ftransform(); gl_TexCoord[3] = gl_MultiTexCoord3; }",
                            "uniform sampler2D s; uniform float bias;"
                            "void main() { gl_FragColor = texture2D(s, gl_TexCoord[3].xy, bias); }"));
    GL_PROC(UseProgram)(program);
    // The sampler's own index differs from the unit that it reads.
    GL_PROC(Uniform1i)(GL_PROC(GetUniformLocation)(program, "s"), kUnit);
    glsl_ = program;
  }

  void setProgramBias(float bias) const {
    if (GetParam() == Way::ArbTxb) GL_PROC(ProgramLocalParameter4fARB)(GL_FRAGMENT_PROGRAM_ARB, 0, bias, 0, 0, 0);
    if (GetParam() == Way::GlslBias) GL_PROC(Uniform1f)(GL_PROC(GetUniformLocation)(glsl_, "bias"), bias);
  }

  /// A square of 16 x 16 pixels whose coordinates of the unit's set step 2^lambda texels a pixel; its middle.
  static Color DrawSquare(int lambda) {
    constexpr int kPixels = 16;
    const float span = std::ldexp(1.0f, lambda) * kPixels / kSide;
    const std::array<float, 8> corners = {-1, -1, 1, -1, 1, 1, -1, 1};
    std::array<float, 8> coordinates{};
    for (size_t i = 0; i < corners.size(); ++i) coordinates[i] = corners[i] > 0 ? span : 0;
    glViewport(0, 0, kPixels, kPixels);
    ClearTo({});
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, corners.data());
    GL_PROC(ClientActiveTexture)(GL_TEXTURE0 + kUnit);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 0, coordinates.data());
    glDrawArrays(GL_QUADS, 0, 4);
    return ReadPixel(kPixels / 2, kPixels / 2);
  }

  GLuint glsl_ = 0;
};

TEST_P(LodBiasLimit, TheSumOfTheBiasesStopsAtTheLimit) {
  GLfloat limit = 0;
  glGetFloatv(GL_MAX_TEXTURE_LOD_BIAS, &limit);
  EXPECT_EQ(limit, 16);
  for (const BiasCase& c : kCases) {
    if (GetParam() == Way::FixedFunction && c.program != 0) continue;
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, c.object);
    glTexEnvf(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, c.unit);
    setProgramBias(c.program);
    EXPECT_TRUE(IsColor(DrawSquare(c.lambda), LevelGrey(c.level()))) << c << " takes level " << c.level();
  }
}

std::string WayName(const testing::TestParamInfo<Way>& info) {
  constexpr const char* kNames[] = {"FixedFunction", "ArbTxb", "GlslBias"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Ways, LodBiasLimit, testing::Values(Way::FixedFunction, Way::ArbTxb, Way::GlslBias), WayName);

/// A vertex shader's lookups take the texture's and the unit's bias too, added to the level that texture2DLod names,
/// and the sum of the two biases stops at the same limit, whatever the level.
using VertexLodBiasLimit = GlTest;

TEST_F(VertexLodBiasLimit, TheSumOfTheBiasesStopsAtTheLimitBesideTheLevel) {
  GLint vertexUnits = 0;
  glGetIntegerv(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, &vertexUnits);
  if (vertexUnits == 0) GTEST_SKIP() << "no vertex textures";
  const int unit = std::min(kUnit, vertexUnits - 1);
  GL_PROC(ActiveTexture)(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_2D, 5);
  FillLevels();
  const GLuint program = GL_PROC(CreateProgram)();
  ASSERT_TRUE(LinkShaders(program,
                          "uniform sampler2D s; uniform float lod;"
                          "void main() { gl_Position = gl_Vertex; gl_FrontColor = texture2DLod(s, vec2(0.5), lod); }",
                          "void main() { gl_FragColor = gl_Color; }"));
  GL_PROC(UseProgram)(program);
  GL_PROC(Uniform1i)(GL_PROC(GetUniformLocation)(program, "s"), unit);
  glViewport(0, 0, 4, 4);
  for (const BiasCase& c : kCases) {
    if (c.program != 0) continue;
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, c.object);
    glTexEnvf(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, c.unit);
    GL_PROC(Uniform1f)(GL_PROC(GetUniformLocation)(program, "lod"), static_cast<float>(c.lambda));
    ClearTo({});
    glRectf(-1, -1, 1, 1);
    const Color read = ReadPixel(2, 2);
    EXPECT_TRUE(IsColor(read, LevelGrey(c.level()))) << c << " takes level " << c.level() << ", not " << read[0] * 8;
  }
}

}  // namespace
}  // namespace vek::test
