/*
 * Feeds short GLSL sources to the front end and checks what comes back: a tree, folded constants,
 * or the exact text of the log. The tests all go through Parse, which runs one shared front end
 * over a list of source strings and returns the optional shader together with its log. Tests of
 * valid sources then walk the tree from its root, and tests of faulty ones compare the log. The
 * closing test mutates the tour source of the opening one, so editing that source changes both.
 */
#include "glsl/front_end.h"

#include <gtest/gtest.h>

#include <random>

namespace vek::glsl {
namespace {

struct Outcome {
  std::optional<ParsedShader> shader;
  std::string log;
};

// The front end is built on the first call and shared by later ones, while each call has a log of
// its own, so messages from one source cannot show up in another's outcome.
Outcome Parse(std::vector<std::string_view> strings, Language language = Language::Vertex) {
  static const FrontEnd frontEnd({.maxTextureCoords = 8}, Extension::TextureRectangle | Extension::ShaderTextureLod);
  InfoSink log;
  auto shader = frontEnd.parse(language, strings, {}, log);
  return {std::move(shader), log.text()};
}

// The conditional group has to reach its #elif: MISSING is undefined, and 0x10 and 020 are both
// 16, so the first condition is false. Its skipped #error holds a lone apostrophe and the
// malformed octal 09, neither of which may be reported. The nested SCALE call has an argument with
// commas inside parentheses, which must not split it. Two arrays are declared without a size:
// weights gets three elements from its initializer, and sums gets its size from the use of
// sums[3]. Attributes and ftransform tie the source to the vertex language, Parse's default.
constexpr std::string_view kTour = R"(#version 120
#pragma optimize(off)
#define SCALE(v, k) ((v) * \
                     (k))
#if defined(MISSING) && MISSING > 1 || 0x10 != 020
#  error not taken: it's 09
#elif GL_ARB_texture_rectangle
struct Light { vec3 position; float falloff[2], power; } sun;
#else
#  if 1
#  endif
#endif
invariant gl_Position, gl_PointSize;
invariant centroid varying vec4 colour;
varying vec4 gl_TexCoord[2];
uniform mat2x3 skew = mat2x3(1);
uniform float weights[] = float[](1, 2, 3.5e-1f);
attribute highp vec2 uv;
uniform sampler2DRect image;
float sums[];
float shade(const in Light, inout float[2] a, out int);
float shade(const in Light light, inout float a[2], out int n) { n = a.length(); return light.power; }
void main(void) {
  float pair[2], got;
  sums[3] = SCALE(SCALE(2, 3.0), shade(Light(vec3(0), pair, 1), pair, got));
  for (int i = 0; bool more = i < 4; ++i) if (more) continue; else break;
  do { got *= 2; } while (got < 8 ^^ false);
  while (true) { int bits = ~(5 % 3) << 1 | 4 & 7 ^ 1; bits >>= 1; if (bits == 2) return; }
  colour.zyx = (skew * uv).bgr + max(got, 0) + (got > 0. ? 1 : weights[1]);
  gl_TexCoord[1] = texture2DRect(image, uv), gl_Position = ftransform() * gl_LightSource[0].spotCutoff;
})";

TEST(FrontEnd, AcceptsATourOfTheGrammar) {
  const Outcome outcome = Parse({kTour});
  ASSERT_TRUE(outcome.shader) << outcome.log;
  // An empty log rules out warnings as well as errors.
  EXPECT_EQ(outcome.log, "");
  Traverse(*outcome.shader->root, [](const TIntermNode& node) {
    // By the time parse returns, arrays declared without a size must have one at each node
    // visited, including uses that precede the deciding index.
    EXPECT_FALSE(node.type.isUnsizedArray());
    return true;
  });
}

TEST(FrontEnd, WordsEachError) {
  const std::pair<std::string_view, std::string_view> kCases[] = {
      {"\nvoid main() { x = 1.; x++; }", "0:2: 'x' : undeclared identifier "},
      {"float a", "0:1: 'pre-mature EOF' : syntax error parse error"},
      {"#line 9 3\nfloat float;", "3:10: 'float' : syntax error parse error"},
      {"#error %s %n", "0:1: '' :  % s % n "},
      {"void main() {} @", "0:1: '@' : Unknown char "},
      {"#if 1 / 0\n#endif", "0:1: '' : syntax error incorrect preprocessor directive"},
      {"#if 0\n", "0:2: '' : syntax error #endif missing!! Compilation stopped"},
      {"#define F(a) a\nfloat x = F(1., 2.);", "0:2: '' :  Too many args in Macro  F "},
      {"#extension GL_X : require", "0:1: '' :  extension 'GL_X' is not supported"},
      {"#extension all : disable\nuniform sampler2DRect s; void main() { texture2DRect(s, vec2(0)); }",
       "0:2: 'texture2DRect' : requires extension support enabled "},
      {"uniform float u; void main() { u = 1.; }", "0:1: 'assign' :  l-value required \"u\" (can't modify a uniform)"},
      {"void main() { gl_Position.xx = vec2(0); }",
       "0:1: 'assign' :  l-value of swizzle cannot have duplicate components "},
      {"const vec2 v = vec2(1); float x = v[-1];", "0:1: '[' :  vector field selection out of range '-1'"},
      {"float a[]; float x = a[5]; float a[3];", "0:1: 'a' : higher index value already used for the array "},
      {"mat2x3 m;", "0:1: '' : Non-square matrix is not supported in GLSL1.10 "},
      {"mat2 m = transpose(mat2(1));", "0:1: '' : Built-in funtion 'Transpose' is not supported in GLSL1.10 "},
      {"mat3 m = mat3(mat2(1));", "0:1: '' : Matrix construction from matrix is not allowed in GLSL1.10 "},
      {"float[2] a;", "0:1: 'a' : array type syntax such as 'float[5]' is not supported in GLSL1.10 "},
      {"float a[] = float[](1., 2.);", "0:1: '' : Unsized array constructors is not allowed in GLSL1.10 "},
      {"float a[]; void main() { float b[2]; a = b; }",
       "0:1: '' : Unsized array declaration through initializer is not allowed in GLSL1.10 "},
      {"invariant gl_Position;", "0:1: '' : Keyword 'invariant' is not supported in GLSL1.10 "},
      {"invariant varying vec4 v;", "0:1: '' : Keyword 'invariant' is supported in GLSL 1.2 above "},
      {"vec3 v = vec3(1., 2.);", "0:1: 'constructor' : not enough data provided for construction "},
      {"struct S { float a, a; };", "0:1: 'struct' : duplicate field name in structure: a"},
      {"int i = 70000;", "0:1: '' :  integer constant overflow "},
      {"float f() {}", "0:1: '' : function does not return a value: f"},
      {"void f(float x) {} void main() { f(1); }",
       "0:1: 'f' : signature matching could not take type conversions into account in GLSL1.10 "},
      {"vec2 v; bool b = 1. == v;",
       "0:1: '==' :  wrong operand types  no operation '==' exists that takes a left-hand operand of type 'const "
       "float' "
       "and a right operand of type '2-component vector of float' (or there is no acceptable conversion)"},
  };
  for (const auto& [source, line] : kCases) {
    // The closing count is part of the comparison, so a source must give one error and no
    // follow-ups: the second use of the undeclared x in the first case has to stay silent.
    EXPECT_EQ(Parse({source}).log, Concat("ERROR: ", line, "\nERROR: 1 compilation errors.  No code generated.\n\n"))
        << source;
  }
}

TEST(FrontEnd, CountsSeveralErrorsAcrossStrings) {
  // The name main is split over strings 0 and 1 and must still be read as one token. Line numbers
  // restart in each string, which puts break at 1:2 and discard at 2:1, and parsing must go on
  // after the first error to find the second.
  EXPECT_EQ(Parse({"void ma", "in() {\nbreak;", "discard; }"}).log,
            "ERROR: 1:2: '' : break statement only allowed in loops \n"
            "ERROR: 2:1: 'discard' :  supported in fragment shaders only  \n"
            "ERROR: 2 compilation errors.  No code generated.\n\n");
}

TEST(FrontEnd, FoldsConstantExpressions) {
  // Matrices are listed column by column. For mat2x3(1, 2, 3, 4, 5, 6) * vec2(1, 10) the columns
  // are (1, 2, 3) and (4, 5, 6), giving 1 + 40, 2 + 50 and 3 + 60. The sum with __LINE__ is 120 +
  // 2, as the expression lands on the second line of the source built below.
  const std::pair<std::string_view, std::vector<double>> kCases[] = {
      {"radians(180.)", {M_PI}},
      {"__VERSION__ + __LINE__", {122}},
      {"ivec3(-7 / 2, -7 % 2, min(-3, 2))", {-3, -1, -3}},
      {"pow(2, 3) + sqrt(4)", {10}},
      {"mat4x2(5.)", {5, 0, 0, 5, 0, 0, 0, 0}},
      {"mat3(mat2(1, 2, 3, 4))", {1, 2, 0, 3, 4, 0, 0, 0, 1}},
      {"mat2x3(1, 2, 3, 4, 5, 6) * vec2(1, 10)", {41, 52, 63}},
      {"vec3(1, 10, 100) * mat2x3(1, 2, 3, 4, 5, 6)", {321, 654}},
      {"transpose(outerProduct(vec3(1, 2, 3), vec2(1, 10)))", {1, 10, 2, 20, 3, 30}},
      {"equal(ivec2(1, 2), ivec2(1, 3))", {1, 0}},
      {"ivec2(mat2(1.9, -2.9, 0, 0)).yx", {-2, 1}},
      {"S(1, vec2[](vec2(2), vec2(3, 4))).v[1]", {3, 4}},
      {"S(1, vec2[2](vec2(2), vec2(2))) != S(1, vec2[2](vec2(2), vec2(2, 3)))", {1}},
      {"vec3(round(2.5), smoothstep(0., 2., 1.), true ? 1 : .5)", {2, 0.5, 1}},
      {"reflect(vec2(1, -1), vec2(0, 1))", {1, 1}},
  };
  for (const auto& [expression, expected] : kCases) {
    const Outcome outcome =
        Parse({Concat("#version 120\nstruct S { float f; vec2 v[2]; }; void main() { ", expression, "; }")});
    ASSERT_TRUE(outcome.shader) << outcome.log;
    Constants values;
    Traverse(*outcome.shader->root, [&](const TIntermNode& node) {
      // Each constant overwrites the one before, so the last one visited is kept. A folded
      // expression is a single constant; one left unfolded would leave just the values of an
      // operand.
      if (const auto* constant = node.as<TIntermConstantUnion>()) values = constant->values;
      return true;
    });
    // A mismatch must stop the test here, because the loop below indexes expected by the size of
    // values.
    ASSERT_EQ(values.size(), expected.size()) << expression;
    for (size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(values[i].value(), expected[i], 1e-6) << expression;
  }
}

TEST(FrontEnd, HostileSourcesEndWithAStatus) {
  const auto repeat = [](std::string_view text, int count) {
    std::string repeated;
    while (count--) repeated += text;
    return repeated;
  };
  std::string doubling = "#define M0 x\n";
  // Each macro names the previous one twice, so M1 is two x's, M2 four, and M39 would be 2^39,
  // about 550 billion. The front end has to give up rather than expand it.
  for (int i = 1; i < 40; ++i)
    doubling += Concat("#define M", std::to_string(i), " M", std::to_string(i - 1), " M", std::to_string(i - 1), "\n");
  // Deep nesting, long operator chains, explosive macros and a huge type must each end in a
  // refusal, not in a crash or a hang. The last source asks for 60000 * 16 * 60000 = 57.6 billion
  // floats, more than 32 bits can count.
  for (const std::string& source : {
           "float x = " + repeat("(", 20000),
           "float a; float x = a" + repeat("+a", 100000) + ";",
           "#if " + repeat("(", 20000),
           "#define F(x) x\n" + repeat("F(", 5000) + repeat(")", 5000),
           doubling + "#define F(x) x\nF(M39)",
           std::string("struct A { mat4 m[60000]; }; A a[60000];"),
       }) {
    EXPECT_FALSE(Parse({source}).shader) << source.substr(0, 40);
  }

  std::mt19937 random(1);
  for (int round = 0; round < 1500; ++round) {
    std::string source(kTour);
    // Three cuts remove at most nine bytes in all, so the source never becomes empty and the
    // modulus stays above zero.
    for (int cut = 0; cut < 3; ++cut)
      source.replace(random() % source.size(), random() % 4, kTour.substr(random() % kTour.size(), random() % 9));
    const Outcome outcome = Parse({source}, round % 2 ? Language::Vertex : Language::Fragment);
    // A mutated source may still be valid, so the test asks just for agreement: a shader is
    // returned exactly when the log has no error.
    EXPECT_EQ(outcome.shader.has_value(), outcome.log.find("ERROR") == std::string::npos) << source;
  }
}

}  // namespace
}  // namespace vek::glsl
