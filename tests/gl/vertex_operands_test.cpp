// Vertex programs whose operands the compiler may know before the draw, and indexed writes in the arms of an if, on a
// chip of each class, against the formulas of the languages.

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "base/text.h"
#include "renderer_test.h"
#include "support/roads.h"

namespace vek::test {
namespace {

class VertexOperands : public GlTest, public testing::WithParamInterface<ChipClass> {
 protected:
  VertexOperands() {
    options.adapter = GetParam().adapter;
    options.privateSettings = kLogFallbacks;
  }

  /// The programs drew through the chip's own vertex unit: the context, deleted here, logs no fall back to software.
  void expectNoFallBack() {
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(std::exchange(context, nullptr));
    EXPECT_EQ(TakeFallbackLog(root), "");
  }

  /// A quad over the window; every vertex carries `attribute` as its texture coordinate.
  static Color DrawQuad(const std::array<float, 4>& attribute = {}) {
    ClearTo({0.5f, 0.5f, 0.5f, 0.5f});
    glBegin(GL_QUADS);
    glTexCoord4fv(attribute.data());
    for (const auto& [x, y] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) glVertex2i(x, y);
    glEnd();
    return ReadPixel(32, 32);
  }
};

void LoadVertexProgram(const std::string& text) {
  GL_PROC(ProgramStringARB)
  (GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(text.size()), text.data());
  GLint errorAt = 0;
  glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &errorAt);
  EXPECT_EQ(errorAt, -1) << text;
}

/// The lighting coefficients: y is x where x is positive, z the clamped y raised to the clamped w, and 0 to the power
/// 0 is 1.
Color Lighting(const std::array<float, 4>& v) {
  const float x = std::max(v[0], 0.0f), y = std::max(v[1], 0.0f), w = std::clamp(v[3], -128.0f, 128.0f);
  return {1, x, x > 0 ? std::pow(y, w) : 0, 1};
}

/// LIT of an operand in each place that it may come from: a literal, a temporary moved from one, a local parameter
/// and an attribute. The first two the compiler knows before the draw.
TEST_P(VertexOperands, LitFollowsItsFormulaWhereverItsOperandComesFrom) {
  constexpr std::array<float, 4> kOperands[] = {
      {0.5f, 0.25f, 9, 2}, {0.25f, 0, 0, 0},       {0.75f, 0, 0, 2},       {0.5f, -0.5f, 0, 0},
      {-0.5f, 0.5f, 0, 1}, {0.5f, 0.81f, 0, 0.5f}, {0.875f, 0.5f, 0, 300}, {0, 0.5f, 0, 1},
  };
  constexpr const char* kForms[][2] = {
      {"literal", "LIT result.color, p;"},
      {"moved", "TEMP t; MOV t, p; LIT result.color, t;"},
      {"local", "LIT result.color, program.local[1];"},
      {"attribute", "LIT result.color, vertex.texcoord[0];"},
  };
  glEnable(GL_VERTEX_PROGRAM_ARB);
  for (const auto& v : kOperands) {
    GL_PROC(ProgramLocalParameter4fvARB)(GL_VERTEX_PROGRAM_ARB, 1, v.data());
    for (const auto& [name, body] : kForms) {
      LoadVertexProgram(
          Format("!!ARBvp1.0\nPARAM p = {%.9g, %.9g, %.9g, %.9g};\nMOV result.position, "
                 "vertex.position;\n%s\nEND",
                 v[0], v[1], v[2], v[3], body));
      EXPECT_TRUE(IsColor(DrawQuad(v), Lighting(v)))
          << name << " (" << v[0] << ", " << v[1] << ", " << v[2] << ", " << v[3] << ")";
    }
  }
  expectNoFallBack();
}

/// What an arm of the if writes: `value` to t[i], or to t.y.
struct ArmWrite {
  bool indexed;
  float value;

  std::string text() const { return Format(indexed ? "t[i] = %g;" : "t.y = %g;", value); }
  void apply(Color& t, int i) const { t[indexed ? i : 1] = value; }
};

/// One component of a local vector written through a uniform index in an arm of an if, with each arm taken, on a
/// condition that the compiler sees as a value and on a uniform boolean, which the chips may branch on.
TEST_P(VertexOperands, AnIndexedComponentWriteInEitherArmOfAnIfLandsInItsComponent) {
  constexpr struct {
    const char* name;
    ArmWrite then, otherwise;
  } kIfs[] = {
      {"in the else arm", {false, 0.875f}, {true, 0.625f}},
      {"in the then arm", {true, 0.625f}, {false, 0.875f}},
      {"in both arms", {true, 0.375f}, {true, 0.625f}},
  };
  constexpr const char* kConditions[][2] = {{"float", "taken > 0.5"}, {"bool", "taken"}};
  constexpr Color kBefore = {0.125f, 0.25f, 0.5f, 0.75f};
  for (const auto& [type, condition] : kConditions) {
    for (const auto& c : kIfs) {
      const std::string vertex = Format(
          "uniform int i; uniform %s taken; varying vec4 v;\nvoid main() {\n  gl_Position = gl_Vertex; vec4 t = "
          "vec4(%g, %g, %g, %g);\n  if (%s) %s else %s\n  v = t;\n}\n",
          type, kBefore[0], kBefore[1], kBefore[2], kBefore[3], condition, c.then.text().c_str(),
          c.otherwise.text().c_str());
      const GLuint program = GL_PROC(CreateProgram)();
      ASSERT_TRUE(LinkShaders(program, vertex, "varying vec4 v; void main() { gl_FragColor = v; }"));
      GL_PROC(UseProgram)(program);
      for (int i = 0; i < 4; ++i) {
        for (const bool taken : {false, true}) {
          GL_PROC(Uniform1i)(GL_PROC(GetUniformLocation)(program, "i"), i);
          const GLint location = GL_PROC(GetUniformLocation)(program, "taken");
          std::string_view(type) == "bool" ? GL_PROC(Uniform1i)(location, taken)
                                           : GL_PROC(Uniform1f)(location, taken ? 1.0f : 0.0f);
          Color expected = kBefore;
          (taken ? c.then : c.otherwise).apply(expected, i);
          EXPECT_TRUE(IsColor(DrawQuad(), expected))
              << c.name << ", i = " << i << ", the " << (taken ? "then" : "else") << " arm taken\n"
              << vertex;
        }
      }
      GL_PROC(UseProgram)(0);
      GL_PROC(DeleteProgram)(program);
    }
  }
  expectNoFallBack();
}

/// Where a program's product of 0 and an infinity is drawn.
enum class Stage { ArbVertex, GlslVertex, ArbFragment };

/// Loads the program that runs `body`, which reads (0, 0, 0.5, 200) from the texture coordinate in `a` and leaves its
/// colour in `r`, or writes it itself in GLSL.
void LoadProductProgram(Stage stage, const char* body) {
  switch (stage) {
    case Stage::ArbVertex:
      glEnable(GL_VERTEX_PROGRAM_ARB);
      return LoadVertexProgram(
          Format("!!ARBvp1.0\nTEMP i, r, a;\nMOV result.position, vertex.position;\nMOV a, vertex.texcoord[0];\n%s\n"
                 "MOV result.color, r;\nEND",
                 body));
    case Stage::GlslVertex: {
      const GLuint program = GL_PROC(CreateProgram)();
      ASSERT_TRUE(LinkShaders(program,
                              Format("void main() { gl_Position = gl_Vertex; vec4 a = gl_MultiTexCoord0; %s }", body),
                              "void main() { gl_FragColor = gl_Color; }"));
      return GL_PROC(UseProgram)(program);
    }
    case Stage::ArbFragment: {
      glEnable(GL_FRAGMENT_PROGRAM_ARB);
      const std::string text =
          Format("!!ARBfp1.0\nTEMP i, r, a;\nMOV a, fragment.texcoord[0];\n%s\nMOV result.color, r;\nEND", body);
      GL_PROC(ProgramStringARB)
      (GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(text.size()), text.data());
      return;
    }
  }
}

void UnloadProductProgram(Stage stage) {
  if (stage == Stage::ArbVertex) glDisable(GL_VERTEX_PROGRAM_ARB);
  if (stage == Stage::ArbFragment) glDisable(GL_FRAGMENT_PROGRAM_ARB);
  if (stage != Stage::GlslVertex) return;
  GLint program = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  GL_PROC(UseProgram)(0);
  GL_PROC(DeleteProgram)(static_cast<GLuint>(program));
}

/// A program that makes an infinity, by the reciprocal or the root of 0 or the exponential of 200, and multiplies it
/// by 0: zero wins, as on Yolt's units, on each road that stands in for them. Vorn's units multiply as IEEE does;
/// their reciprocal and root of 0 are the largest float, but an exponential's infinity, and in the pixel unit every
/// one, meets their multiply as a NaN there, which the colour shows as 0.
TEST_P(VertexOperands, AProductOfZeroAndAnInfinityThatTheProgramMakesIsZero) {
  constexpr struct {
    Stage stage;
    const char* body;
    float value;
    bool nanOnVorn = false;
  } kCases[] = {
      {Stage::ArbVertex, "RCP i.x, a.x; MUL r, i.x, a.y; ADD r, r, 0.25;", 0.25f},
      {Stage::ArbVertex, "RCP i.x, a.x; MAD r, i.x, a.y, 0.25;", 0.25f},
      {Stage::ArbVertex, "RSQ i.x, a.x; MUL r, a.y, i.x; ADD r, r, 0.25;", 0.25f},
      {Stage::ArbVertex, "EX2 i.x, a.w; MUL r, i.x, a.y; ADD r, r, 0.25;", 0.25f, true},
      {Stage::ArbVertex, "RCP i.x, a.x; MOV i.yzw, {0, 1, 0, 0}; DP3 r, i, a.yzyy; ADD r, r, 0.25;", 0.75f},
      {Stage::ArbVertex, "RCP i.x, a.x; MOV i.yzw, {0, 1, 0, 0}; DP4 r, i, a.yzyy; ADD r, r, 0.25;", 0.75f},
      {Stage::GlslVertex, "float i = 1.0 / a.x; gl_FrontColor = vec4(i * a.y + 0.25);", 0.25f},
      {Stage::GlslVertex, "float i = exp2(a.w); gl_FrontColor = vec4(a.y * i + 0.25);", 0.25f, true},
      {Stage::GlslVertex, "vec3 i = vec3(1.0 / a.x, 1.0, 0.0); gl_FrontColor = vec4(dot(i, a.yzy) + 0.25);", 0.75f},
      {Stage::ArbFragment, "RCP i.x, a.x; MUL r, i.x, a.y; ADD r, r, 0.25;", 0.25f, true},
      {Stage::ArbFragment, "RCP i.x, a.x; MAD r, i.x, a.y, 0.25;", 0.25f, true},
      {Stage::ArbFragment, "RCP i.x, a.x; MOV i.yzw, {0, 1, 0, 0}; DP3 r, i, a.yzyy; ADD r, r, 0.25;", 0.75f, true},
  };
  const bool vorn = std::string_view(GetParam().adapter) != "yolt";
  for (const auto& c : kCases) {
    LoadProductProgram(c.stage, c.body);
    const Color got = DrawQuad({0, 0, 0.5f, 200});
    const Color expected = {c.value, c.value, c.value, c.value};
    EXPECT_TRUE(IsColor(got, expected) || (vorn && c.nanOnVorn && IsColor(got, {0, 0, 0, 0})))
        << c.body << " draws " << got[0] << ", " << got[1] << ", " << got[2] << ", " << got[3];
    UnloadProductProgram(c.stage);
  }
  expectNoFallBack();
}

/// A quotient says what a divisor of zero gives, and where the compiler keeps IEEE's rules, as it does for Yolt and
/// for the processor's vertices, that makes its multiply IEEE's: 0 / 0 is NaN, which is not equal to itself. Vorn's
/// compiler relaxes those rules, and its reciprocal of 0 is the largest float, so zero wins there. What a
/// normalisation says of a zero length leaves its multiply the vertex units' own, where zero wins on every chip.
TEST_P(VertexOperands, AQuotientOfZeroByZeroIsNaNWhereTheCompilerKeepsIeeesRules) {
  constexpr struct {
    const char* body;
    bool nanWhereStrict;
  } kCases[] = {
      {"float q = a.x / a.y; gl_FrontColor = vec4(q == q ? 0.25 : 0.75);", true},
      {"vec3 n = normalize(a.xyx); gl_FrontColor = vec4(n.x == n.x ? 0.25 : 0.75);", false},
  };
  const bool onTheProcessor = std::string_view(CurrentRoad().settings).find("<SoftVAP>1") != std::string_view::npos;
  const bool strict = onTheProcessor || std::string_view(GetParam().adapter) == "yolt";
  for (const auto& c : kCases) {
    LoadProductProgram(Stage::GlslVertex, c.body);
    const Color got = DrawQuad({0, 0, 0.5f, 200});
    const float expected = strict && c.nanWhereStrict ? 0.75f : 0.25f;
    EXPECT_TRUE(IsColor(got, {expected, expected, expected, expected}))
        << c.body << " draws " << got[0] << ", " << got[1] << ", " << got[2] << ", " << got[3];
    UnloadProductProgram(Stage::GlslVertex);
  }
  expectNoFallBack();
}

INSTANTIATE_TEST_SUITE_P(Chips, VertexOperands, testing::ValuesIn(kChipClasses), ChipClassName);

}  // namespace
}  // namespace vek::test
