// Local vectors and texture coordinate sets of a vertex shader written through a uniform index in the arms of an if,
// on the chips whose vertex unit runs such ifs under its predicate and on the other chip classes, against the values
// that the language gives.

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "base/text.h"
#include "renderer_test.h"

namespace vek::test {
namespace {

constexpr ChipClass kUnifiedChips[] = {{"chip60", "60:0"}, {"chip60r4", "60:4"},   {"chip61", "61:0"},
                                       {"chip62", "62:0"}, {"chip62r81", "62:81"}, {"chip63", "63:0"}};

/// A channel that the shader leaves undefined, which no check reads.
constexpr float kUndefined = std::numeric_limits<float>::quiet_NaN();

/// What an arm of the if does with its own local vector `t`, which ends in the varying `v`.
enum class ArmForm {
  /// Writes `v` whole, with no local vector.
  Whole,
  /// Writes t.x, then t[i]: x and the indexed channel are defined.
  IndexedAfterX,
  /// Writes t.x, then t[i], then t.xyz: all but w are overwritten, which only t[3] defines.
  IndexedThenXyz,
};

struct Arm {
  ArmForm form;
  /// What the arm writes: the first channel, the indexed one and the rest.
  float first, indexed, rest;

  std::string text() const {
    switch (form) {
      case ArmForm::Whole: return Format("v = vec4(%g);", rest);
      case ArmForm::IndexedAfterX: return Format("{ vec4 t; t.x = %g; t[i] = %g; v = t; }", first, indexed);
      case ArmForm::IndexedThenXyz:
        return Format("{ vec4 t; t.x = %g; t[i] = %g; t.xyz = vec3(%g); v = t; }", first, indexed, rest);
    }
    return "";
  }

  Color result(int i) const {
    Color v;
    v.fill(form == ArmForm::Whole ? rest : kUndefined);
    if (form == ArmForm::Whole) return v;
    v[0] = first;
    v[i] = indexed;
    if (form == ArmForm::IndexedThenXyz) v[0] = v[1] = v[2] = rest;
    return v;
  }
};

/// Whether the defined channels of `got` are those of `expected`.
testing::AssertionResult HasDefinedChannels(const Color& got, const Color& expected) {
  for (int c = 0; c < 4; ++c) {
    if (!std::isnan(expected[c]) && std::abs(got[c] - expected[c]) > kTolerance) {
      return testing::AssertionFailure() << "channel " << c << " is " << got[c] << ", not " << expected[c] << " (got "
                                         << got[0] << ", " << got[1] << ", " << got[2] << ", " << got[3] << ")";
    }
  }
  return testing::AssertionSuccess();
}

void TakeIfJIsSeven(GLuint program, bool taken) {
  GL_PROC(Uniform1i)(GL_PROC(GetUniformLocation)(program, "j"), taken ? 7 : 0);
}
void TakeIfTheDepthRangeStartsPastAQuarter(GLuint, bool taken) { glDepthRange(taken ? 0.5 : 0.0, 1.0); }

/// A condition of the if, and how the test makes it hold or not.
struct Condition {
  const char* text;
  void (*set)(GLuint program, bool taken);
};

constexpr Condition kConditions[] = {
    {"j == 7", TakeIfJIsSeven},
    {"gl_DepthRange.near > 0.25", TakeIfTheDepthRangeStartsPastAQuarter},
};

class LocalVectorWrites : public GlTest, public testing::WithParamInterface<ChipClass> {
 protected:
  LocalVectorWrites() {
    options.adapter = GetParam().adapter;
    options.privateSettings = kLogFallbacks;
  }

  static Color DrawQuad() {
    ClearTo({0.5f, 0.5f, 0.5f, 0.5f});
    glBegin(GL_QUADS);
    for (const auto& [x, y] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) glVertex2i(x, y);
    glEnd();
    return ReadPixel(32, 32);
  }
};

/// Each arm form in the else arm, in the then arm and in both, each arm taken, with every index, on a uniform integer
/// and on the depth range, which the compiler reads from the state.
TEST_P(LocalVectorWrites, AnIndexedWriteIntoAPartlyWrittenVectorLandsInEitherArm) {
  constexpr struct {
    const char* name;
    Arm then, otherwise;
  } kIfs[] = {
      {"after x in the else arm", {ArmForm::Whole, 0, 0, 0.375f}, {ArmForm::IndexedAfterX, 0.125f, 0.625f, 0}},
      {"before xyz in the else arm", {ArmForm::Whole, 0, 0, 0.375f}, {ArmForm::IndexedThenXyz, 0, 0.875f, 0.25f}},
      {"after x in the then arm", {ArmForm::IndexedAfterX, 0.125f, 0.625f, 0}, {ArmForm::Whole, 0, 0, 0.375f}},
      {"before xyz in the then arm", {ArmForm::IndexedThenXyz, 0, 0.875f, 0.25f}, {ArmForm::Whole, 0, 0, 0.375f}},
      {"in both arms", {ArmForm::IndexedAfterX, 0.125f, 0.625f, 0}, {ArmForm::IndexedThenXyz, 0.75f, 0.875f, 0.25f}},
  };
  for (const Condition& condition : kConditions) {
    for (const auto& c : kIfs) {
      const std::string vertex = Format(
          "uniform int i, j; varying vec4 v;\nvoid main() {\n  gl_Position = gl_Vertex;\n  if (%s) %s\n  else %s\n}\n",
          condition.text, c.then.text().c_str(), c.otherwise.text().c_str());
      const GLuint program = GL_PROC(CreateProgram)();
      ASSERT_TRUE(LinkShaders(program, vertex, "varying vec4 v; void main() { gl_FragColor = v; }"));
      GL_PROC(UseProgram)(program);
      for (int i = 0; i < 4; ++i) {
        GL_PROC(Uniform1i)(GL_PROC(GetUniformLocation)(program, "i"), i);
        for (const bool taken : {false, true}) {
          condition.set(program, taken);
          EXPECT_TRUE(HasDefinedChannels(DrawQuad(), (taken ? c.then : c.otherwise).result(i)))
              << c.name << ", i = " << i << ", the " << (taken ? "then" : "else") << " arm taken\n"
              << vertex;
        }
      }
      glDepthRange(0, 1);
      GL_PROC(UseProgram)(0);
      GL_PROC(DeleteProgram)(program);
    }
  }
  // Every program drew on the chip's own vertex unit: the context, deleted here, logs no fall back to software.
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(std::exchange(context, nullptr));
  EXPECT_EQ(TakeFallbackLog(root), "");
}

INSTANTIATE_TEST_SUITE_P(Chips, LocalVectorWrites, testing::ValuesIn(kUnifiedChips), ChipClassName);

/// The default chip and one of each class of the older generation's.
constexpr ChipClass kChipsOfEachClass[] = {{"yolt", "yolt"},   {"vornBase", "44:0"}, {"vornExtended", "56:1"},
                                           {"chip60", "60:0"}, {"chip60r4", "60:4"}, {"chip61", "61:0"},
                                           {"chip62", "62:0"}, {"chip63", "63:0"}};

constexpr int kSets = 4;
constexpr Color kThen = {0.25f, 0.5f, 0.75f, 1.0f};
constexpr Color kElse = {0.625f, 0.375f, 0.125f, 0.875f};

/// What set `k` holds before the if.
Color Initial(int k) {
  const float v = 0.125f * static_cast<float>(k);
  return {v, 0.5f - v, 0.0625f, 1.0f - v};
}

/// The same draws, on chips of every class.
class IndexedOutputWrites : public LocalVectorWrites {};

/// Every set, written or not, for each index and each arm: the indexed set takes the arm's value and the others keep
/// theirs.
TEST_P(IndexedOutputWrites, ASetWrittenByAUniformIndexInEitherArmHoldsWhatThatArmWrote) {
  std::string vertex = "uniform int i, j;\nvoid main() {\n  gl_Position = gl_Vertex;\n";
  for (int k = 0; k < kSets; ++k) {
    const Color v = Initial(k);
    vertex += Format("  gl_TexCoord[%d] = vec4(%g, %g, %g, %g);\n", k, v[0], v[1], v[2], v[3]);
  }
  vertex +=
      Format("  if (j == 7) gl_TexCoord[i] = vec4(%g, %g, %g, %g);\n  else gl_TexCoord[i] = vec4(%g, %g, %g, %g);\n}\n",
             kThen[0], kThen[1], kThen[2], kThen[3], kElse[0], kElse[1], kElse[2], kElse[3]);
  for (int read = 0; read < kSets; ++read) {
    const GLuint program = GL_PROC(CreateProgram)();
    ASSERT_TRUE(LinkShaders(program, vertex, Format("void main() { gl_FragColor = gl_TexCoord[%d]; }", read)));
    GL_PROC(UseProgram)(program);
    for (int i = 0; i < kSets; ++i) {
      GL_PROC(Uniform1i)(GL_PROC(GetUniformLocation)(program, "i"), i);
      for (const bool taken : {false, true}) {
        GL_PROC(Uniform1i)(GL_PROC(GetUniformLocation)(program, "j"), taken ? 7 : 0);
        const Color expected = read != i ? Initial(read) : taken ? kThen : kElse;
        EXPECT_TRUE(IsColor(DrawQuad(), expected))
            << "set " << read << ", i = " << i << ", the " << (taken ? "then" : "else") << " arm taken\n"
            << vertex;
      }
    }
    GL_PROC(UseProgram)(0);
    GL_PROC(DeleteProgram)(program);
  }
  // Every program drew on the chip's own vertex unit: the context, deleted here, logs no fall back to software.
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(std::exchange(context, nullptr));
  EXPECT_EQ(TakeFallbackLog(root), "");
}

INSTANTIATE_TEST_SUITE_P(Chips, IndexedOutputWrites, testing::ValuesIn(kChipsOfEachClass), ChipClassName);

}  // namespace
}  // namespace vek::test
