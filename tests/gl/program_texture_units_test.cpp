// Which texture each sampler of a program reads, and with which level-of-detail bias, wherever its unit lies.

#include <vector>

#include "base/text.h"
#include "renderer_test.h"

namespace vek::test {
namespace {

/// The grey of the one texel of the texture on unit `unit`.
float UnitGrey(int unit) { return static_cast<float>(unit + 1) / 16; }

class ProgramTextureUnits : public GlTest {
 protected:
  /// Links a new program and uses it; the fixture's context takes the last one with it.
  testing::AssertionResult use(const std::string& vertex, const std::string& fragment) {
    std::vector<std::string> vertexShaders = {"#version 120\n" + vertex}, fragmentShaders;
    if (!fragment.empty()) fragmentShaders.push_back("#version 120\n" + fragment);
    GL_PROC(DeleteProgram)(std::exchange(program_, GL_PROC(CreateProgram)()));
    testing::AssertionResult linked = LinkShaders(program_, vertexShaders, fragmentShaders);
    if (linked) GL_PROC(UseProgram)(program_);
    return linked;
  }
  void setInt(const std::string& name, int value) const {
    GL_PROC(Uniform1i)(GL_PROC(GetUniformLocation)(program_, name.c_str()), value);
  }

  /// Every unit holds a texture of one texel in its own grey.
  static void FillEveryUnit() {
    for (int unit = 0; unit < 16; ++unit) {
      GL_PROC(ActiveTexture)(GL_TEXTURE0 + unit);
      glBindTexture(GL_TEXTURE_2D, 100 + unit);
      const Color texel = {UnitGrey(unit), UnitGrey(unit), UnitGrey(unit), 1};
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_FLOAT, texel.data());
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    }
    GL_PROC(ActiveTexture)(GL_TEXTURE0);
  }

  /// Draws the textured square over `side` x `side` pixels with coordinates from 0 to 1, and reads its middle.
  static Color DrawSquare(int side) {
    glViewport(0, 0, side, side);
    ClearTo({});
    glBegin(GL_QUADS);
    for (const auto& [x, y] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
      glTexCoord2i(x, y);
      glVertex2i(2 * x - 1, 2 * y - 1);
    }
    glEnd();
    return ReadPixel(side / 2, side / 2);
  }

  GLuint program_ = 0;
};

TEST_F(ProgramTextureUnits, TheVertexAndTheFragmentStageSampleTheirOwnUnits) {
  GLint vertexUnits = 0;
  glGetIntegerv(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, &vertexUnits);
  if (vertexUnits == 0) GTEST_SKIP() << "no texture units for vertex shaders";
  FillEveryUnit();
  // Each stage numbers its samplers from 0, so that the first samplers of the two stages meet whatever their units.
  const struct {
    std::vector<int> vertex, fragment;
  } kCases[] = {
      {{9, 3}, {3, 5, 0}},
      {{15}, {14}},
      {{4, 12}, {12, 4}},
  };
  for (const auto& c : kCases) {
    std::string vertex = "varying vec4 v;", fragment = "varying vec4 v; uniform int which;";
    for (size_t i = 0; i < c.vertex.size(); ++i) vertex += Format("uniform sampler2D v%zu;", i);
    for (size_t i = 0; i < c.fragment.size(); ++i) fragment += Format("uniform sampler2D f%zu;", i);
    vertex += "void main() { gl_Position = gl_Vertex; v = vec4(0.0);";
    for (size_t i = 0; i < c.vertex.size(); ++i)
      vertex += Format("v[%zu] = texture2DLod(v%zu, vec2(0.5), 0.0).r;", i, i);
    fragment += "void main() { gl_FragColor = v;";
    for (size_t i = 0; i < c.fragment.size(); ++i)
      fragment += Format("if (which == %zu) gl_FragColor = texture2D(f%zu, vec2(0.5));", i, i);
    ASSERT_TRUE(use(vertex + "}", fragment + "}"));
    for (size_t i = 0; i < c.vertex.size(); ++i) setInt(Format("v%zu", i), c.vertex[i]);
    for (size_t i = 0; i < c.fragment.size(); ++i) setInt(Format("f%zu", i), c.fragment[i]);

    setInt("which", -1);
    Color vertexReads = {};
    for (size_t i = 0; i < c.vertex.size(); ++i) vertexReads[i] = UnitGrey(c.vertex[i]);
    EXPECT_TRUE(IsColor(DrawSquare(2), vertexReads)) << "the vertex stage's samplers";
    for (size_t i = 0; i < c.fragment.size(); ++i) {
      setInt("which", static_cast<int>(i));
      const float grey = UnitGrey(c.fragment[i]);
      EXPECT_TRUE(IsColor(DrawSquare(2), {grey, grey, grey, 1}))
          << "fragment sampler " << i << " on unit " << c.fragment[i];
    }
  }

  // The fixed-function texturing of unit 0 beside a vertex shader that samples unit 5.
  ASSERT_TRUE(
      use("uniform sampler2D s; void main() { gl_Position = gl_Vertex; gl_TexCoord[0] = gl_MultiTexCoord0;"
          " gl_FrontColor = texture2DLod(s, vec2(0.5), 0.0); }",
          ""));
  setInt("s", 5);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  const float product = UnitGrey(5) * UnitGrey(0);
  EXPECT_TRUE(IsColor(DrawSquare(2), {product, product, product, 1})) << "unit 0 beside a vertex shader";
}

/// Each level of the texture holds the grey level / 8.
void FillLevels() {
  for (int level = 0; level <= 6; ++level) {
    const int side = 64 >> level;
    const Color grey = {level / 8.0f, level / 8.0f, level / 8.0f, 1};
    const std::vector<Color> texels(side * side, grey);
    glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, side, side, 0, GL_RGBA, GL_FLOAT, texels.data());
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

TEST_F(ProgramTextureUnits, TheEnvironmentsBiasAppliesToTheUnitThatASamplerNames) {
  // Two samplers on units 3 and 6 hold the same chain; 64 texels over 16 pixels are level 2 without a bias.
  for (const int unit : {3, 6}) {
    GL_PROC(ActiveTexture)(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, 7);
  }
  FillLevels();
  GL_PROC(ActiveTexture)(GL_TEXTURE0);
  ASSERT_TRUE(use(
      "void main() { gl_Position = gl_Vertex; gl_TexCoord[0] = gl_MultiTexCoord0; }",
      "uniform sampler2D a, b; uniform bool second;"
      "void main() { gl_FragColor = second ? texture2D(b, gl_TexCoord[0].xy) : texture2D(a, gl_TexCoord[0].xy); }"));
  setInt("a", 3);
  setInt("b", 6);
  const struct {
    float biases[3];  // of units 0, 3 and 6
    int levels[2];    // that samplers a and b take
  } kCases[] = {
      {{0, 2, 0}, {4, 2}},
      {{2, 0, 0}, {2, 2}},
      {{0, -1, 1}, {1, 3}},
      {{3, 0, -2}, {2, 0}},
  };
  for (const auto& c : kCases) {
    for (int i = 0; i < 3; ++i) {
      GL_PROC(ActiveTexture)(GL_TEXTURE0 + std::array{0, 3, 6}[i]);
      glTexEnvf(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, c.biases[i]);
    }
    GL_PROC(ActiveTexture)(GL_TEXTURE0);
    for (int sampler = 0; sampler < 2; ++sampler) {
      setInt("second", sampler);
      const float grey = c.levels[sampler] / 8.0f;
      EXPECT_TRUE(IsColor(DrawSquare(16), {grey, grey, grey, 1}))
          << "biases " << c.biases[0] << ", " << c.biases[1] << " and " << c.biases[2] << ": sampler "
          << "ab"[sampler] << " takes level " << c.levels[sampler];
    }
  }
}

}  // namespace
}  // namespace vek::test
