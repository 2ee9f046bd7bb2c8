// Highp floats are doubles on the one chip that is given them, and floats everywhere else.

#include "renderer_test.h"

namespace vek::test {
namespace {

struct Chip {
  Renderer renderer;
  /// What the shader below draws there.
  Color expected;
};

// In single precision 1e8 + 1 and 1e8 + 0.75 are 1e8.
constexpr Color kWithDoubles = {1, 0.75f, 1, 1}, kWithFloats = {0, 0, 0, 1};

const Chip kChips[] = {
    {{"DoubleChip", "71:41", true}, kWithDoubles},
    {{"DoubleChipInSoftware", "71:41", false}, kWithDoubles},
    {{"OtherChip", "yolt", true}, kWithFloats},
    {{"EarlyChip", "70:2", true}, kWithFloats},
};

class DoublePrecision : public GlTest, public testing::WithParamInterface<Chip> {
 protected:
  DoublePrecision() {
    options.adapter = GetParam().renderer.adapter;
    if (!GetParam().renderer.isGpu) options.privateSettings = "<pickSoftwareICD>1</pickSoftwareICD>";
  }
};

TEST_P(DoublePrecision, HighpArithmeticKeepsWhatSinglePrecisionLoses) {
  const GLuint program = GL_PROC(CreateProgram)();
  ASSERT_TRUE(LinkShaders(program, "void main() { gl_Position = gl_Vertex; }", R"(
    uniform float big;
    highp float plusOne(highp float x) { return x + 1.0; }
    void main() {
      highp float b = big;
      highp vec2 sums = vec2(big);
      sums += vec2(0.25, 0.75);
      gl_FragColor = vec4(plusOne(b) - b, fract(sums.y), float(sums.x > b), 1.0);
    })"));
  GL_PROC(UseProgram)(program);
  GL_PROC(Uniform1f)(GL_PROC(GetUniformLocation)(program, "big"), 1e8f);

  ClearTo(kBlack);
  glRectf(-1, -1, 1, 1);
  EXPECT_TRUE(IsFilled(readBuffer(), GetParam().expected));
  GL_PROC(DeleteProgram)(program);
}

INSTANTIATE_TEST_SUITE_P(Glsl, DoublePrecision, testing::ValuesIn(kChips),
                         [](const auto& info) { return std::string(info.param.renderer.name); });

}  // namespace
}  // namespace vek::test
