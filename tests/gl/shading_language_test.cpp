// The built-in functions and variables of GLSL, on each renderer.

#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "il/noise.h"
#include "renderer_test.h"

namespace vek::test {
namespace {

// Transparent black. An expectation of this colour also checks alpha, so it tells pixels left as
// cleared from opaque black ones.
constexpr Color kNothing = {0, 0, 0, 0};
// Takes the vertex as it is, without the matrices, so that glRectf(-1, -1, 1, 1) fills the
// viewport whatever the modelview and projection matrices hold. It has no #version line, so it can
// be linked as it stands or behind a head that adds one.
constexpr const char* kPassPosition = "void main() { gl_Position = gl_Vertex; }";

// Holds one program at a time, which `use` replaces and `uniform` and `shade` work on. A test
// calls `use` first, then sets uniforms, then draws with `shade` and compares the pixel.
// `expectValue` runs that whole sequence twice for one expression, once in each stage. A uniform's
// value or location from before a call of `use` belongs to the earlier program and has to be set
// or asked for again.
class ShadingLanguage : public RendererTest {
 protected:
  // Links a fresh program from one shader for each stage and makes it current only if it linked.
  // After a failure the result carries the message, `program` names the unlinked program, and the
  // one that was current before stays current. A test that expects a refusal reads the message and
  // must not draw on the strength of this call.
  testing::AssertionResult use(const std::string& vertex, const std::string& fragment) {
    // A #version line has to come before all other code of a shader, so it is put ahead of the
    // declarations here and callers leave it out. Version 1.20 is what allows the initialised
    // uniforms, the matrices that are not square and the array constructors that the tests write.
    const std::string head = "#version 120\n";
    // The new program is created before the old name is handed to the delete call. On the first
    // call the old name is 0, which glDeleteProgram ignores. A program that is still current is
    // only marked, and goes once another takes its place.
    GL_PROC(DeleteProgram)(std::exchange(program, GL_PROC(CreateProgram)()));
    testing::AssertionResult linked = LinkShaders(program, head + vertex, head + fragment);
    if (linked) GL_PROC(UseProgram)(program);
    return linked;
  }
  // Gives -1 for a name that the linked program does not use, and the glUniform calls ignore that
  // location without an error. Callers can therefore set uniforms that a given shader declares but
  // never reads.
  GLint uniform(const char* name) const { return GL_PROC(GetUniformLocation)(program, name); }

  /// What the program draws over a viewport of a few pixels.
  static Color shade() {
    // The small viewport keeps the draw cheap, and one pixel is enough because the tests draw a
    // single colour over it. The viewport stays at 2 x 2 afterwards, so a test that looks at the
    // whole window has to draw without this function.
    glViewport(0, 0, 2, 2);
    // Depth is cleared as well, so that a test which enables the depth test still gets its
    // fragments through on each call.
    ClearTo(kNothing, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glRectf(-1, -1, 1, 1);
    return ReadPixel(0, 0);
  }

  /// Checks an expression of type vec4 in a vertex shader and in a fragment shader.
  void expectValue(
      const std::string& declarations, const std::string& expression, const Color& expected,
      const std::function<void()>& setUniforms = [] {}) {
    // Names the expression in a failure, since many expectations run through the same lines.
    SCOPED_TRACE(declarations + expression);
    // %f writes a decimal point even for whole numbers, so the literals are floats in GLSL. It
    // keeps six decimals, and the rounding of at most 0.0000005 grows to only 0.00005 when the
    // error is scaled by 100.
    const std::string value = Format("vec4(%f, %f, %f, %f)", expected[0], expected[1], expected[2], expected[3]);
    // An error of a thousandth shows as a tenth of the range.
    const std::string error = "(" + expression + " - " + value + ") * 100.0 + 0.5";
    // Both stages begin with this text. In the fragment round the vertex shader does not write
    // `passed`, which still links because the fragment shader only declares it and never reads it.
    const std::string start = "varying vec4 passed; void main() { ";
    // In the vertex round the scaled error travels to the fragment shader in a varying that is the
    // same at each corner, so interpolation does not change it. A failed link ends this function
    // alone; the calling test goes on to its next expression.
    for (const bool inVertex : {true, false}) {
      ASSERT_TRUE(inVertex ? use(declarations + start + "gl_Position = gl_Vertex; passed = " + error + "; }",
                                 start + "gl_FragColor = passed; }")
                           : use(kPassPosition, declarations + start + "gl_FragColor = " + error + "; }"));
      // Has to follow `use`, because glUniform writes to the current program and each round links
      // a new one.
      setUniforms();
      // An exact result gives 0.5 in each channel. A result 0.0005 too large gives 0.55 and
      // passes, while one 0.002 too large gives 0.7 and fails. Larger errors are clamped to 0 or 1
      // when written and fail too, in either direction.
      EXPECT_TRUE(IsColor(shade(), {0.5f, 0.5f, 0.5f, 0.5f}, 0.1f)) << (inVertex ? "vertex" : "fragment");
    }
  }

  // 0 until the first call of `use`.
  GLuint program = 0;
};

/// The arguments `a`, `b` and `c`, of `size` components each, and the component that is asked for.
struct Arguments {
  // The values suit the domains of the functions that take them: `a` and `b` have both signs but
  // stay within -1 to 1 for asin and acos, and `c` is positive for log, sqrt and pow. Some
  // formulas below rely on these very numbers, so a change here has to be carried over to them.
  static constexpr Color kA = {0.3f, -0.6f, 0.45f, -0.15f}, kB = {-0.7f, -0.2f, 0.55f, 0.4f},
                         kC = {2.5f, 0.75f, 1.25f, 3.7f};

  // Sums only the first `size` components, as the GLSL function does for a vector of that width.
  // For two components, `a` with `b` gives -0.21 + 0.12 = -0.09.
  float dot(const Color& u, const Color& v) const {
    float sum = 0;
    for (int n = 0; n < size; ++n) sum += u[n] * v[n];
    return sum;
  }

  // These come first because members are initialised in the order of their declaration, and the
  // ones below index with `i` and sum over `size`. The pair {size, i} is all that a caller gives.
  int size, i;
  float a = kA[i], b = kB[i], c = kC[i];
  // The products that the geometric functions need, over the whole vector and not only component
  // `i`. `bc` is -1.75, -1.9 and -1.2125 for widths 1 to 3 and 0.2675 for width 4, so faceforward
  // takes both of its branches across the widths.
  float aa = dot(kA, kA), ab = dot(kA, kB), bb = dot(kB, kB), bc = dot(kB, kC);
};

// The curve of smoothstep for a place `t` between the edges. The clamp is assigned before the
// comma, so the product uses the clamped value: 0.5 gives 0.25 * 2 = 0.5, and anything below 0
// gives 0.
float Hermite(float t) { return t = std::clamp(t, 0.0f, 1.0f), t * t * (3 - 2 * t); }
// One component of refract(a, b, ratio), with `a` as the incident vector and `b` as the normal.
// The formula is applied as it stands to vectors that are not of unit length, which is fine as
// long as both sides do the same.
float Refract(const Arguments& x, float ratio) {
  // Negative where nothing is refracted, and the result is then 0. With the ratio 0.8, k is at
  // least 1 - 0.64 = 0.36, so the root is taken; with 2.5 and these arguments it is negative at
  // each width, so that call adds 0.
  const float k = 1 - ratio * ratio * (1 - x.ab * x.ab);
  return k < 0 ? 0 : ratio * x.a - (ratio * x.ab + std::sqrt(k)) * x.b;
}

// clang-format off
#define CASE(text, formula) {text, [](const Arguments& x) -> float { return formula; }}
// Each row pairs a GLSL expression with the value of one component of it. `.X` marks an operand
// that is the first component in each place: the test turns it into `.x`, or drops it for a float.
// In the formulas these operands appear as 0.3, -0.7 and 2.5, the first components of `a`, `b` and
// `c`. Some cases are shortened for the given numbers: min(a, b.X) is just -0.7, because no
// component of `a` lies below that. fract(-c) is written as ceil(c) - c, which for 2.5 is 0.5.
const std::pair<const char*, float (*)(const Arguments&)> kFunctions[] = {
    CASE("radians(c) + degrees(a)", x.c * M_PI / 180 + x.a * 180 / M_PI),
    CASE("sin(c * 40.0) + 2.0 * cos(b * 50.0)", std::sin(x.c * 40) + 2 * std::cos(x.b * 50)),
    CASE("tan(c)", std::tan(x.c)),
    CASE("asin(a) + 2.0 * acos(b)", std::asin(x.a) + 2 * std::acos(x.b)),
    CASE("atan(a, b) + atan(-c)", std::atan2(x.a, x.b) + std::atan(-x.c)),
    CASE("pow(c, a) + exp(b) + exp2(a)", std::pow(x.c, x.a) + std::exp(x.b) + std::exp2(x.a)),
    CASE("log(c) + 2.0 * log2(c)", std::log(x.c) + 2 * std::log2(x.c)),
    CASE("sqrt(c) + inversesqrt(c) + a / b", std::sqrt(x.c) + 1 / std::sqrt(x.c) + x.a / x.b),
    CASE("floor(a) + 2.0 * ceil(b) + fract(-c)", std::floor(x.a) + 2 * std::ceil(x.b) + std::ceil(x.c) - x.c),
    CASE("mod(c, b) + mod(a, c.X)", x.c - x.b * std::floor(x.c / x.b) + x.a - 2.5 * std::floor(x.a / 2.5)),
    CASE("min(a, b.X) + max(b, a.X) + clamp(c, a.X, 2.0)", -0.7 + std::max(x.b, 0.3f) + std::min(x.c, 2.0f)),
    CASE("mix(a, c, b) + mix(b, c, a.X)", x.a + (x.c - x.a) * x.b + x.b + (x.c - x.b) * 0.3),
    CASE("step(a.X, b) + smoothstep(b, c, a) + smoothstep(b.X, 2.0, c)",
         (x.b >= 0.3) + Hermite((x.a - x.b) / (x.c - x.b)) + Hermite((x.c + 0.7f) / 2.7f)),
    CASE("normalize(a) + length(b) + distance(a, b)",
         x.a / std::sqrt(x.aa) + std::sqrt(x.bb) + std::sqrt(x.aa - 2 * x.ab + x.bb)),
    CASE("faceforward(a, b, c) + faceforward(c, b, b)", (x.bc < 0 ? x.a : -x.a) - x.c),
    CASE("reflect(a, b) + dot(b, c)", x.a - 2 * x.ab * x.b + x.bc),
    CASE("refract(a, b, 0.8) + refract(a, b, c.X)", Refract(x, 0.8f) + Refract(x, 2.5f)),
};
#undef CASE
// clang-format on

TEST_P(ShadingLanguage, FunctionsTakeEveryWidthOfUniformsAndConstants) {
  // These names have to match the letters used in the expressions of the table.
  const std::pair<const char*, Color> kArguments[] = {{"a", Arguments::kA}, {"b", Arguments::kB}, {"c", Arguments::kC}};
  for (const auto& [call, formula] : kFunctions) {
    // Each row is linked ten times: as uniforms at four widths and as constants at one, each in
    // both stages.
    for (int size = 1; size <= 4; ++size) {
      const std::string type = size == 1 ? "float" : Format("vec%d", size);
      std::string text = call;
      // Each replacement removes one marker, so the loop ends when none is left. A float gets
      // nothing in its place, since GLSL 1.20 does not allow a component to be selected from a
      // scalar.
      for (size_t at; (at = text.find(".X")) != std::string::npos;) text.replace(at, 2, size == 1 ? "" : ".x");
      // Components past `size` stay 0, which matches the zeros that pad the expression to a vec4.
      Color expected = {};
      for (int i = 0; i < size; ++i) expected[i] = formula({size, i});
      // Fills the result up to four components. A vec2 expression becomes "vec4(..., 0, 0)", and a
      // vec4 only gets the closing bracket.
      const std::string padded = "vec4(" + text + std::array{", 0, 0, 0)", ", 0, 0)", ", 0)", ")"}[size - 1];

      // A uniform's value is not known when the shader compiles, so the function has to be
      // computed at run time, while arguments declared const make the call a constant expression
      // that the compiler may work out itself.
      for (const char* qualifier : {"uniform", "const"}) {
        std::string declarations;
        for (const auto& [name, v] : kArguments) {
          // The constructor cuts the four numbers down to the type: float(vec4(...)) keeps the
          // first and vec3(vec4(...)) the first three. The same text therefore serves all widths.
          declarations += Format("%s %s %s = %s(vec4(%f, %f, %f, %f));", qualifier, type.c_str(), name, type.c_str(),
                                 v[0], v[1], v[2], v[3]);
        }
        // Constants are tried at width 3 alone, which keeps down the number of programs to link.
        if (qualifier[0] == 'u' || size == 3) expectValue(declarations, padded, expected);
      }
    }
  }
}

// The expected values come from il::NoiseVector, so the test ties what the shaders compute to that
// function and not to numbers written down here.
TEST_P(ShadingLanguage, NoiseOfEveryDimensionHasItsDefinedValue) {
  constexpr Vec4 kPlace = {0.3f, -1.6f, 2.45f, 0.85f};
  const std::string declarations =
      Format("uniform vec4 p = vec4(%f, %f, %f, %f);", kPlace[0], kPlace[1], kPlace[2], kPlace[3]);
  // Takes a different component from each function: the first of noise1, the second of noise2, the
  // third of noise3 and the fourth of noise4. A result whose components were swapped or repeated
  // would show.
  expectValue(declarations, "vec4(noise1(p.x), noise2(p.xy).y, noise3(p.xyz).z, noise4(p).w)",
              {il::NoiseVector(1, kPlace)[0], il::NoiseVector(2, kPlace)[1], il::NoiseVector(3, kPlace)[2],
               il::NoiseVector(4, kPlace)[3]});
  // A whole-numbered place is a corner of the lattice, where the noise is 0.
  expectValue("uniform vec4 p = vec4(2.0, -3.0, 7.0, 1.0);", "noise4(p) + vec4(noise1(p), noise2(p), 0.0)", {});
}

// The indices come from the uniforms `one` and `two`, so the compiler cannot replace them by fixed
// places and has to address columns, components, array elements and members at run time, on both
// sides of assignments.
TEST_P(ShadingLanguage, IndicesFromUniformsReadAndWriteMatricesArraysAndStructures) {
  const std::string declarations =
      "uniform int one = 1, two = 2;"
      "uniform mat3x2 u[2] = mat3x2[2](mat3x2(1, 2, 3, 4, 5, 6), mat3x2(7, 8, 9, 10, 11, 12));"
      "struct L { mat2x3 m; float f[3]; };"
      "vec4 run() {"
      "  mat4x3 t = mat4x3(0.0);"
      "  t[two][one] = u[one][two][one];"
      "  t[one] = vec3(u[0][one], 3.0);"
      "  t[one + two][two - one] += 2.0;"
      "  L l = L(mat2x3(1, 2, 3, 4, 5, 6), float[3](7.0, 8.0, 9.0));"
      "  l.m[one][two] = l.f[two];"
      "  l.f[one] = t[two][one];"
      "  mat2 s = mat2(u[one][one], u[0][0]);"
      "  s[one][0] = dot(l.m[one], vec3(1.0));"
      "  return vec4(t[1].x + t[2].y + t[3].y, l.m[1][2] + l.f[1], s[1][0] + s[0][1], matrixCompMult(t, t)[two][one]);"
      "}";
  // Matrices are indexed by column first. t[2][1] becomes u[1][2][1] = 12, t[1] becomes (3, 4, 3)
  // and t[3][1] becomes 2, so the first sum is 3 + 12 + 2 = 17. l.m[1] becomes (4, 5, 9) and
  // l.f[1] becomes 12, giving 21. s[1][0] is 4 + 5 + 9 = 18 and s[0][1] is 10, giving 28. The last
  // is 12 * 12 = 144.
  expectValue(declarations, "run()", {17, 21, 28, 144});
}

// The varyings take 1 + 1 + 2 + 3 + 4 + 3 + 2 = 16 interpolators, in the order in which they are
// declared.
TEST_P(ShadingLanguage, VaryingsOfEveryShapeFillTheInterpolatorsAndNoMore) {
  // Sixteen interpolators, each holding a vector or a column.
  const std::string varyings =
      "varying float f; varying vec3 v; varying mat2 a; varying mat3 b; varying mat4x3 c; varying mat3x2 d;"
      "varying vec2 e[2];";
  // The body is left open, so that the second program can add its write to `g` before the closing
  // bracket.
  const std::string vertex =
      "void main() { gl_Position = gl_Vertex; f = 1.0; v = vec3(2, 3, 4);"
      "a = mat2(5, 6, 7, 8); b = mat3(9); c = mat4x3(10); d = mat3x2(11, 12, 13, 14, 15, 16);"
      "for (int i = 0; i < 2; ++i) e[i] = vec2(17 + i, 20 - i);";
  // Reads from each of the varyings, since one that the fragment shader did not read need not take
  // up an interpolator. Elements off the diagonal, such as b[0][1], add 0 and would spoil the sum
  // if columns were mixed up.
  const std::string sum =
      "float sum = f + v.x + v.y * v.z + a[1][0] + b[2][2] + b[0][1] + c[3][2] + c[2][2]"
      "+ d[2][1] + e[0].x + e[1].y * e[1].x;";
  // 1 + 2 + 12 + 7 + 9 + 0 + 0 + 10 + 16 + 17 + 19 * 18 = 416
  ASSERT_TRUE(use(varyings + vertex + "}",
                  varyings + "void main() {" + sum + "gl_FragColor = vec4(sum / 416.0, b[1][1] / 9.0, 0, 1); }"));
  // Red shows the whole sum divided by 416, and green the middle of the diagonal of `b`, 9 / 9.
  EXPECT_TRUE(IsColor(shade(), {1, 1, 0, 1}));

  // One float more makes a seventeenth interpolator. It is refused although `v` leaves a component
  // free, so a varying is expected to take whole interpolators and not to share one.
  const auto linked = use(varyings + "varying float g;" + vertex + "g = 1.0; }",
                          varyings + "varying float g; void main() {" + sum + "gl_FragColor = vec4(sum + g); }");
  EXPECT_FALSE(linked);
  EXPECT_NE(std::string(linked.message()).find("Link error: Varyings exceed the allowable limits."), std::string::npos)
      << linked.message();
}

// The limits are asked of the context, because they may differ between renderers and between the
// two stages.
TEST_P(ShadingLanguage, UniformsFillTheConstantRegistersAndNoMore) {
  // The index takes a register of its own beside the array.
  const auto program = [](int elements, bool inVertex) {
    // The array is indexed by a uniform, so none of its elements can be dropped as unread and the
    // whole length counts towards the limit.
    const std::string uniforms = Format("uniform vec4 u[%d]; uniform int i;", elements);
    return inVertex ? std::pair{uniforms + "varying vec4 c; void main() { gl_Position = gl_Vertex; c = u[i]; }",
                                std::string("varying vec4 c; void main() { gl_FragColor = c; }")}
                    : std::pair{std::string(kPassPosition), uniforms + "void main() { gl_FragColor = u[i]; }"};
  };
  for (const bool inVertex : {true, false}) {
    SCOPED_TRACE(inVertex ? "vertex" : "fragment");
    GLint components = 0;
    glGetIntegerv(inVertex ? GL_MAX_VERTEX_UNIFORM_COMPONENTS : GL_MAX_FRAGMENT_UNIFORM_COMPONENTS, &components);
    // Four components make one register, and one register is kept back for `i`. A limit of 1,024
    // components, for example, gives 256 - 1 = 255 elements.
    const int elements = components / 4 - 1;
    const auto [vertex, fragment] = program(elements, inVertex);
    ASSERT_TRUE(use(vertex, fragment));
    std::vector<Color> values(elements, kRed);
    // Only the last element is green, so the drawing passes only if the upload, the index and the
    // registers all reach the end of the array.
    values.back() = kGreen;
    // The location of "u" is that of its first element, and the count fills the rest from there.
    // The member function `uniform` asks the fixture's program, not the lambda `program` that
    // hides its name here.
    GL_PROC(Uniform4fv)(uniform("u"), elements, values.front().data());
    GL_PROC(Uniform1i)(uniform("i"), elements - 1);
    EXPECT_TRUE(IsColor(shade(), kGreen));

    // The same shaders with one element more, which together with the index go one register past
    // the limit.
    const auto [longerVertex, longerFragment] = program(elements + 1, inVertex);
    const auto linked = use(longerVertex, longerFragment);
    EXPECT_FALSE(linked);
    EXPECT_NE(std::string(linked.message()).find("Link error: Uniforms exceed the allowable limits."),
              std::string::npos)
        << linked.message();
  }
}

TEST_P(ShadingLanguage, StateUniformsBesideAFullArrayLeaveItsLastElement) {
  // Each reads the GL state and adds nothing to the colour with the state left at its defaults; the state takes
  // constant registers beside the application's own uniforms, which fill as many as the limit lets them.
  const std::pair<const char*, const char*> kStates[] = {
      {"light", "gl_LightSource[3].diffuse.rgb + gl_LightSource[7].specular.rgb"},
      {"texture matrix", "gl_TextureMatrix[1][3].rgb"},
      {"fog", "gl_Fog.color.rgb"},
      {"environment colour", "gl_TextureEnvColor[0].rgb"},
  };
  // Nothing here sets the state, since the expected colour rests on its initial values: lights
  // other than light 0 have black diffuse and specular colours, the last column of an identity
  // matrix has no translation, and the fog and environment colours are 0.
  for (const bool inVertex : {true, false}) {
    GLint components = 0;
    glGetIntegerv(inVertex ? GL_MAX_VERTEX_UNIFORM_COMPONENTS : GL_MAX_FRAGMENT_UNIFORM_COMPONENTS, &components);
    // As long as the limit allows beside `i`, so the array leaves none of the reported room for
    // the registers of the state.
    const int elements = components / 4 - 1;
    const std::string uniforms = Format("uniform vec4 u[%d]; uniform int i;", elements);
    for (const auto& [name, state] : kStates) {
      SCOPED_TRACE(std::string(name) + (inVertex ? " in the vertex stage" : " in the fragment stage"));
      // Only the red, green and blue of the state are added. The alpha of a light's colour and the
      // last component of the matrix column are 1 by default and would change the result.
      const std::string color = Format("vec4(u[i].rgb + %s, u[i].a)", state);
      // ftransform brings in the modelview and projection matrices as further state in the vertex
      // shader. Both are the identity here, so the rectangle still fills the viewport.
      ASSERT_TRUE(inVertex
                      ? use(uniforms + "varying vec4 c; void main() { gl_Position = ftransform(); c = " + color + "; }",
                            "varying vec4 c; void main() { gl_FragColor = c; }")
                      : use("void main() { gl_Position = ftransform(); }",
                            uniforms + "void main() { gl_FragColor = " + color + "; }"));
      std::vector<Color> values(elements, kRed);
      // If a value of the state were placed over the end of the array, the green would be lost.
      values.back() = kGreen;
      GL_PROC(Uniform4fv)(uniform("u"), elements, values.front().data());
      GL_PROC(Uniform1i)(uniform("i"), elements - 1);
      EXPECT_TRUE(IsColor(shade(), kGreen));
    }
  }
}

// Sets fixed-function state through the GL calls and reads it back through the built-in uniforms,
// including the values that GL derives from it, such as products, inverses and cosines.
TEST_P(ShadingLanguage, UniformsMirrorTheState) {
  const float kValue[] = {0.125f, 0.25f, 0.5f, 0.75f};
  const double kPlane[] = {1, 2, 3, 4};
  glLightfv(GL_LIGHT3, GL_DIFFUSE, kValue);
  // The shader sees the cosine of this angle, which is 0.5. Light 4 keeps the default cutoff of
  // 180 degrees, whose cosine is -1.
  glLightf(GL_LIGHT3, GL_SPOT_CUTOFF, 60);
  glMaterialfv(GL_BACK, GL_DIFFUSE, kValue);
  // The scale of the fog is 1 / (end - start). With the default start of 0 it becomes 1 / 4 =
  // 0.25.
  glFogf(GL_FOG_END, 4);
  // A clip plane is transformed by the modelview matrix that holds when it is set. Set before
  // glTranslatef, it keeps the numbers 1 to 4 that the case below expects.
  glClipPlane(GL_CLIP_PLANE2, kPlane);
  glDepthRange(0.25, 1);
  glPointSize(3);
  glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, kValue);
  glTexGendv(GL_T, GL_OBJECT_PLANE, kPlane);
  // Together with the scale this takes a point p to p * (2, 4, 8) + (1, 2, 3). The inverse takes
  // (3, 10, 27) to (2 / 2, 8 / 4, 24 / 8) = (1, 2, 3), and the normal matrix holds the reciprocals
  // 0.5, 0.25 and 0.125.
  glTranslatef(1, 2, 3);
  glScalef(2, 4, 8);
  // A spot direction turns and scales with the modelview matrix, as a vector between two points does.
  const float kSpot[] = {0.5f, 1, -1};
  // Has to come after the scale, since the direction is transformed when it is set: (0.5 * 2, 1 *
  // 4, -1 * 8) = (1, 4, -8). The translation does not touch it.
  glLightfv(GL_LIGHT4, GL_SPOT_DIRECTION, kSpot);
  float spot[3] = {};
  glGetLightfv(GL_LIGHT4, GL_SPOT_DIRECTION, spot);
  // Checks the state itself first, so that a failure in the first case below can be told from a
  // wrong transformation in glLightfv.
  EXPECT_TRUE(IsColor({spot[0], spot[1], spot[2], 0}, {1, 4, -8, 0}, 1e-5f));
  const std::pair<const char*, Color> kCases[] = {
      {"vec4(gl_LightSource[4].spotDirection, gl_LightSource[4].spotCosCutoff)", {1, 4, -8, -1}},
      {"gl_LightSource[three].diffuse", {0.125f, 0.25f, 0.5f, 0.75f}},
      {"vec4(gl_BackLightProduct[3].diffuse.rgb, gl_LightSource[3].spotCosCutoff)", {0.015625f, 0.0625f, 0.25f, 0.5f}},
      {"vec4(gl_Fog.scale, gl_DepthRange.diff, gl_Point.size, gl_TextureEnvColor[0].g)", {0.25f, 0.75f, 3, 0.25f}},
      {"gl_ClipPlane[three - 1] + gl_ObjectPlaneT[0]", {2, 4, 6, 8}},
      {"gl_ModelViewMatrix[three] + gl_ModelViewProjectionMatrixTranspose[0]", {3, 2, 3, 2}},
      {"gl_ModelViewMatrixInverse * vec4(3, 10, 27, 1)", {1, 2, 3, 1}},
      {"vec4(gl_NormalMatrix * vec3(1), gl_TextureMatrix[three][0][0])", {0.5f, 0.25f, 0.125f, 1}},
  };
  // The index `three` is a uniform, so lights, matrix columns and clip planes are also reached by
  // an index known only at run time. The matrices do not move the rectangle, because expectValue
  // passes the position through.
  for (const auto& [expression, expected] : kCases) expectValue("uniform int three = 3;", expression, expected);
}

TEST_P(ShadingLanguage, LookupsOfEveryKind) {
  // Leaves the unit active and the texture bound, so the image and parameter calls that follow
  // each call go to that texture. The filter without mipmaps matters: with GL's default a texture
  // that has only level 0 is incomplete and cannot be sampled as intended.
  const auto define = [](int unit, GLenum target, GLenum filter = GL_NEAREST) {
    GL_PROC(ActiveTexture)(GL_TEXTURE0 + unit);
    glBindTexture(target, unit + 1);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  };
  const Color kTexels[] = {kRed, kGreen, kBlue, kWhite};
  const float kDepths[] = {0.25f, 0.75f};
  // This one has a complete chain, red and green at level 0 and blue at level 1, so that a lookup
  // shows by its colour which level it read.
  define(1, GL_TEXTURE_1D, GL_NEAREST_MIPMAP_NEAREST);
  glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, 2, 0, GL_RGBA, GL_FLOAT, kTexels);
  glTexImage1D(GL_TEXTURE_1D, 1, GL_RGBA, 1, 0, GL_RGBA, GL_FLOAT, &kBlue);
  define(2, GL_TEXTURE_3D);
  // One texel wide, two high and two deep, so the texel is y + 2 * z. The coordinates (0.5, 0.75,
  // 0.75) pick the fourth, white.
  GL_PROC(TexImage3D)(GL_TEXTURE_3D, 0, GL_RGBA, 1, 2, 2, 0, GL_RGBA, GL_FLOAT, kTexels);
  define(3, GL_TEXTURE_RECTANGLE_ARB);
  // Takes the first three texels. A rectangle's coordinates count texels, so 1.5 is the centre of
  // the second, green.
  glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA, 3, 1, 0, GL_RGBA, GL_FLOAT, kTexels);
  define(4, GL_TEXTURE_2D);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 2, 1, 0, GL_DEPTH_COMPONENT, GL_FLOAT, kDepths);
  // Turns a lookup into a comparison that gives 1 where the reference is at most the stored depth,
  // by GL's default function. The reference 0.5 passes against 0.75 and fails against 0.25.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
  define(5, GL_TEXTURE_1D);
  glTexImage1D(GL_TEXTURE_1D, 0, GL_DEPTH_COMPONENT24, 2, 0, GL_DEPTH_COMPONENT, GL_FLOAT, kDepths);
  glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);

  const std::string samplers =
      "uniform sampler1D u1; uniform sampler3D u2; uniform sampler2DRect u3; uniform sampler2DShadow u4;"
      "uniform sampler1DShadow u5;";
  // Sampler uniforms start at 0, so they have to be set for each newly linked program. An
  // expression reads just one of the five samplers; the others get the location -1 and setting
  // them has no effect.
  const auto connect = [&] {
    for (int unit = 1; unit <= 5; ++unit) GL_PROC(Uniform1i)(uniform(Format("u%d", unit).c_str()), unit);
  };
  const std::pair<const char*, Color> kCases[] = {
      {"texture1D(u1, 0.75)", kGreen},
      {"texture1DProj(u1, vec2(0.75, 3))", kRed},
      {"texture1DProj(u1, vec4(1.5, 0, 0, 2))", kGreen},
      {"texture3D(u2, vec3(0.5, 0.75, 0.75))", kWhite},
      {"texture3DProj(u2, vec4(1, 0.5, 1.5, 2))", kBlue},
      {"texture2DRect(u3, vec2(1.5, 0.5))", kGreen},
      {"texture2DRectProj(u3, vec3(5, 1, 2))", kBlue},
      {"shadow2D(u4, vec3(0.75, 0.5, 0.5))", kWhite},
      {"shadow1D(u5, vec3(0.75, 0, 0.5))", kWhite},
      {"shadow1DProj(u5, vec4(0.5, 0, 1, 2))", kBlack},
  };
  // The projective lookups divide by the last coordinate first: (1.5, 0, 0, 2) reads at 0.75,
  // which is green, and (0.5, 0, 1, 2) compares 0.5 with the depth at 0.25 and fails, which gives
  // black.
  for (const auto& [expression, expected] : kCases) expectValue(samplers, expression, expected, connect);

  // Each lookup of the vertex shader gives 1 where it is right.
  ASSERT_TRUE(use(samplers + "varying vec4 v; void main() { gl_Position = gl_Vertex;"
                             "v = vec4(shadow2DLod(u4, vec3(0.75, 0.5, 0.5), 0.0).r,"
                             "shadow1DProjLod(u5, vec4(1.5, 0, 1, 2), 0.0).g, texture1DLod(u1, 0.1, 1.0).b,"
                             "texture3DProjLod(u2, vec4(1, 0.5, 1.5, 2), 0.0).b); }",
                  samplers + "varying vec4 v; void main() { gl_FragColor = vec4(shadow2D(u4, vec3(0.25, 0.5, 0.5)).r,"
                             "texture1D(u1, gl_FragCoord.x, -4.0).g * shadow2D(u4, vec3(0.75, 0.5, 0.7), 1.0).r,"
                             "v.r * v.g * v.b * v.a, shadow2DProj(u4, vec4(1.5, 1, 1, 2)).r); }"));
  connect();
  // Red is the comparison that fails, 0.5 against 0.25. For green, gl_FragCoord.x moves two texels
  // a pixel, which would select level 1; the bias of -4 brings back level 0, where 0.5 reads the
  // green texel. Blue is the product of the four lookups of the vertex shader, and alpha is the
  // projective comparison of 0.5 with 0.75.
  EXPECT_TRUE(IsColor(shade(), {0, 1, 1, 1}));
}

// Draws over the whole 64 x 64 window, so the picture itself shows which parts were clipped, which
// face's colour was used and how large the point became.
TEST_P(ShadingLanguage, AVertexShaderClipsSizesAndColorsBothFaces) {
  constexpr const char* kShowColor = "void main() { gl_FragColor = gl_Color; }";
  ASSERT_TRUE(
      use("void main() { gl_Position = gl_Vertex; gl_ClipVertex = gl_Vertex; gl_PointSize = 6.0;"
          "gl_FrontColor = vec4(1, 0, 0, 1); gl_BackColor = vec4(0, 0, 1, 1); }",
          kShowColor));
  // Keeps y from -0.5 on, which is row 16 of the window and up. The modelview matrix is the
  // identity, so the plane can be compared with gl_ClipVertex as the shader writes it.
  const double kPlane[] = {0, 1, 0, 0.5};
  glClipPlane(GL_CLIP_PLANE1, kPlane);
  glEnable(GL_CLIP_PLANE1);
  // Without this the front colour would be used for both faces, and without the next one the size
  // written by the shader would be ignored.
  glEnable(GL_VERTEX_PROGRAM_TWO_SIDE);
  glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
  ClearTo(kNothing);
  glRectf(-1, -1, -0.5f, 1);
  // The corners run from right to left, which reverses the winding. The rectangle shows its back
  // and takes the blue colour.
  glRectf(1, -1, 0.5f, 1);
  glBegin(GL_POINTS);
  glVertex2f(0, 0);
  // Lies below the plane, so it must leave no trace in the picture.
  glVertex2f(0, -0.75f);
  glEnd();
  EXPECT_TRUE(Shows(readBuffer(), [](int x, int y) {
    if (y < 16) return kNothing;
    // The point is 6 pixels wide around the centre at 32, so it covers 29 to 34 in both
    // directions. It takes the front colour.
    const bool inPoint = x >= 29 && x < 35 && y >= 29 && y < 35;
    return x < 16 || inPoint ? kRed : x >= 48 ? kBlue : kNothing;
  }));
}

TEST_P(ShadingLanguage, PlanesClipInEyeSpaceWhereTheClipVertexLies) {
  ASSERT_TRUE(use("void main() { gl_Position = ftransform(); gl_ClipVertex = gl_ModelViewMatrix * gl_Vertex; }",
                  "void main() { gl_FragColor = vec4(1, 0, 0, 1); }"));
  // Eye x from 0.5 on is kept; the projection halves it, so columns 40 to 47 are drawn.
  const double kPlane[] = {1, 0, 0, -0.5};
  // Set while the modelview matrix is still the identity. After the translation below, the plane
  // would be moved along with it and the expected columns would be wrong.
  glClipPlane(GL_CLIP_PLANE3, kPlane);
  glEnable(GL_CLIP_PLANE3);
  glMatrixMode(GL_PROJECTION);
  glOrtho(-2, 2, -2, 2, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  // The rectangle then spans -3 to 1 in eye space, and its right edge lands on column 48. A plane
  // compared with the object's coordinates instead would start at column 24, and one compared with
  // the clip coordinates would leave nothing.
  glTranslatef(-1, 0, 0);
  ClearTo(kNothing);
  glRectf(-2, -2, 2, 2);
  EXPECT_TRUE(Shows(readBuffer(), [](int x, int) { return x >= 40 && x < 48 ? kRed : kNothing; }));
}

// The loop writes green to the first buffer and red to the second, so the two outputs cannot be
// mistaken for each other.
TEST_P(ShadingLanguage, AFragmentShaderWritesDepthAndSeveralBuffers) {
  ASSERT_TRUE(use(kPassPosition,
                  "void main() { for (int i = 0; i < 2; ++i) gl_FragData[i] = vec4(i, 1 - i, 0, 1);"
                  "gl_FragDepth = gl_FragCoord.z * 0.25; }"));
  const GLenum kBuffers[] = {GL_BACK_LEFT, GL_FRONT_LEFT};
  // Comes before the clear in `shade`, which therefore clears both buffers too.
  GL_PROC(DrawBuffers)(2, kBuffers);
  // Depth is written only while the depth test is enabled.
  glEnable(GL_DEPTH_TEST);
  EXPECT_TRUE(IsColor(shade(), kGreen));
  // `shade` has read the back buffer, which holds the first output. The front one has to show the
  // second.
  glReadBuffer(GL_FRONT);
  EXPECT_PIXEL(0, 0, kRed);
  float depth = 0;
  glReadPixels(0, 0, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
  // The rectangle lies at z = 0, which is 0.5 in the depth range, and the shader writes a quarter
  // of it.
  EXPECT_NEAR(depth, 0.125, 1e-6);
}

/// The shaders of a program, each stage's in the order in which they are attached.
struct ShaderSet {
  std::vector<std::string> vertex, fragment;
};

/// The first shader of the reading stage declares `declarations`, runs `statements` and draws green where `check`
/// holds; `sameStage` and `otherStage` are shaders that only declare.
ShaderSet Reading(bool inVertex, const std::string& declarations, const std::string& check,
                  const std::vector<std::string>& sameStage, const std::vector<std::string>& otherStage = {},
                  const std::string& statements = "") {
  // Turns the condition into a number, as a bool cannot be a varying or a colour.
  const std::string ok = "((" + check + ") ? 1.0 : 0.0)";
  const std::string reader =
      inVertex ? " varying float ok; void main() { gl_Position = gl_Vertex;" + statements + "ok = " + ok + "; }"
               : " void main() {" + statements + "gl_FragColor = vec4(0, " + ok + ", 0, 1); }";
  // The first shader of each stage holds `main`. When the vertex shader reads, its result reaches
  // the screen through the varying `ok`; when the fragment shader reads, the vertex stage only
  // passes the position.
  ShaderSet set = {
      {inVertex ? declarations + reader : kPassPosition},
      {inVertex ? "varying float ok; void main() { gl_FragColor = vec4(0, ok, 0, 1); }" : declarations + reader}};
  // Pairs each stage with its extra shaders: `sameStage` joins the stage that reads and
  // `otherStage` the opposite one.
  for (auto [shaders, more] : {std::pair{&set.vertex, inVertex ? sameStage : otherStage},
                               {&set.fragment, inVertex ? otherStage : sameStage}}) {
    shaders->insert(shaders->end(), more.begin(), more.end());
    // Each shader is compiled by itself, so each needs its own version line. It goes in last,
    // ahead of the declarations.
    for (std::string& shader : *shaders) shader.insert(0, "#version 120\n");
  }
  return set;
}

// Collects program texts with the failure expected of them, then links them one by one in the loop
// at the end. An empty failure means that the program must link and draw green.
TEST_P(ShadingLanguage, TheShadersOfAProgramAgreeOnInitialisersAndArraySizes) {
  constexpr std::string_view kDifferent = "Symbol x is defined with different initializers.";
  constexpr std::string_view kOutOfRange = "Link error: 'x' : array index out of range '2'";
  constexpr std::string_view kTwoTypes = "VEKSymbol x is defined with at least 2 different types.";
  struct Shape {
    const char* type;
    const char* value;
    const char* other;
  };
  // `other` has to differ from `value` for the mismatch cases to mean anything, if only in one
  // component: bvec2(true) is (true, true) against (true, false), and mat2(1) is the identity.
  constexpr Shape kShapes[] = {
      {"float", "0.5", "0.25"},
      {"int", "3", "-3"},
      {"bool", "true", "false"},
      {"vec2", "vec2(0.25, 0.75)", "vec2(0.75, 0.25)"},
      {"ivec3", "ivec3(1, -2, 3)", "ivec3(1, 2, 3)"},
      {"bvec2", "bvec2(true, false)", "bvec2(true)"},
      {"vec4", "vec4(1, 2, 3, 4)", "vec4(4, 3, 2, 1)"},
      {"mat2", "mat2(1, 2, 3, 4)", "mat2(1)"},
      {"mat3", "mat3(0.5)", "mat3(2)"},
      {"mat2x3", "mat2x3(1, 2, 3, 4, 5, 6)", "mat2x3(6, 5, 4, 3, 2, 1)"},
      {"mat4x2", "mat4x2(1, 2, 3, 4, 5, 6, 7, 8)", "mat4x2(8)"},
  };
  std::vector<std::tuple<std::string, ShaderSet, std::string_view>> cases;
  for (const bool inVertex : {true, false}) {
    // The stage is added to the name, which is what a failure shows, since the same cases are
    // built for both stages.
    const auto add = [&](const std::string& name, ShaderSet set, std::string_view failure = {}) {
      cases.emplace_back(name + (inVertex ? ", read by the vertex shader" : ", read by the fragment shader"),
                         std::move(set), failure);
    };
    for (const auto& [type, value, other] : kShapes) {
      const std::string check = Format("x == %s", value);
      // Writes one declaration of `x`. For float, the qualifier "uniform" with 0.5 gives "uniform
      // float x = 0.5;", and an empty qualifier without a value gives "float x;".
      const auto declare = [&](const char* qualifier, const char* start = nullptr) {
        return Format("%s%s%s x%s%s;", qualifier, *qualifier ? " " : "", type, start ? " = " : "", start ? start : "");
      };
      const std::string uniform = declare("uniform"), global = declare(""), constant = declare("const", value);
      const std::string uniformValue = declare("uniform", value), uniformOther = declare("uniform", other);
      const std::string globalValue = declare("", value), globalOther = declare("", other);
      // A uniform is one variable for the whole program, so an initialiser in either stage has to
      // reach the shader that reads it.
      add(uniform + " given its value by the other stage", Reading(inVertex, uniform, check, {}, {uniformValue}));
      add(uniform + " given its value by the same stage", Reading(inVertex, uniform, check, {uniformValue}));
      add(uniformValue + " in both stages", Reading(inVertex, uniformValue, check, {}, {uniformValue}));
      add(uniformValue + " and " + other + " in the other stage",
          Reading(inVertex, uniformValue, check, {}, {uniformOther}), kDifferent);
      add(uniform + " given two values by the same stage",
          Reading(inVertex, uniform, check, {uniformValue, uniformOther}), kDifferent);
      // A global variable is shared by the shaders of one stage only, so these cases put the
      // second declaration into the reading stage.
      add(global + " given its value by another shader", Reading(inVertex, global, check, {globalValue}));
      add(globalValue + " in two shaders", Reading(inVertex, globalValue, check, {globalValue}));
      add(globalValue + " and " + other + " in another shader", Reading(inVertex, globalValue, check, {globalOther}),
          kDifferent);
      add(constant + " in two shaders", Reading(inVertex, constant, check, {constant}));
      add(constant + " and " + other + " in another shader",
          Reading(inVertex, constant, check, {declare("const", other)}), kDifferent);
    }
    // Values that are known only when the shader runs cannot be compared.
    const std::string computed = "uniform float u = 0.5; float x = u;";
    add(computed, Reading(inVertex, computed, "x == 0.5", {"uniform float u = 0.5;"}));
    // Both shaders have the same text and would compute the same value, yet the link is refused.
    add(computed + " in two shaders", Reading(inVertex, computed, "x == 0.5", {computed}), kDifferent);

    // An array left unsized takes the size that another shader gives it.
    for (const char* qualifier : {"", "uniform"}) {
      const std::string unsized = Format("%s float x[];", qualifier), sized = Format("%s float x[2];", qualifier);
      // A plain global has no value of its own, so the shader writes the element before it checks
      // it. A uniform cannot be written and is 0 unless it is set, so that is what is checked.
      const bool written = qualifier[0] == 0;
      add(unsized + " indexed within the size of " + sized,
          Reading(inVertex, unsized, written ? "x[1] == 0.5" : "x[1] == 0.0", {sized}, {},
                  written ? "x[1] = 0.5;" : ""));
      // With size 2 the valid indices are 0 and 1. The compiler cannot object to the 2 while the
      // array is unsized, so the mistake shows only when the shaders are linked.
      add(unsized + " indexed past the size of " + sized,
          Reading(inVertex, unsized, written ? "x[2] == 0.5" : "x[2] == 0.0", {sized}, {},
                  written ? "x[2] = 0.5;" : ""),
          kOutOfRange);
      add(sized + " and another size", Reading(inVertex, sized, "true", {Format("%s float x[3];", qualifier)}),
          kTwoTypes);
    }
  }
  // These texts bypass `Reading` and carry their own version lines, because the array is a varying
  // that both stages share. Writing up to 1 fits the size 2, and the fragment shader then reads
  // that green element.
  for (const int last : {1, 2}) {
    cases.emplace_back(Format("varying vec4 x[] written up to %d, and sized 2 in another shader", last),
                       ShaderSet{{Format("#version 120\nvarying vec4 x[]; void main() { gl_Position = gl_Vertex;"
                                         "x[%d] = vec4(0, 1, 0, 1); }",
                                         last),
                                  "#version 120\nvarying vec4 x[2];"},
                                 {"#version 120\nvarying vec4 x[2]; void main() { gl_FragColor = x[1]; }"}},
                       last == 1 ? "" : kOutOfRange);
  }

  for (const auto& [name, shaders, failure] : cases) {
    SCOPED_TRACE(name);
    // Replaces the fixture's program as `use` does, which cannot be called here because it takes
    // one shader for each stage.
    GL_PROC(DeleteProgram)(std::exchange(program, GL_PROC(CreateProgram)()));
    const testing::AssertionResult linked = LinkShaders(program, shaders.vertex, shaders.fragment);
    EXPECT_EQ(static_cast<bool>(linked), failure.empty()) << linked.message();
    if (!failure.empty()) {
      EXPECT_NE(std::string_view(linked.message()).find(failure), std::string::npos) << linked.message();
      // A program that did not link cannot be drawn with.
      continue;
    }
    GL_PROC(UseProgram)(program);
    EXPECT_TRUE(IsColor(shade(), kGreen));
  }
}

// The comparison is strict, so the round with `a` equal to `b` at 0.5 expects the second colour.
TEST_P(ShadingLanguage, AnIfOnUniformsAndALoopOfConstantCountDrawWhatTheyCompute) {
  ASSERT_TRUE(use(kPassPosition,
                  "uniform float a, b; uniform vec4 first, second; void main() { vec4 c = second;"
                  "if (a < b) c = first; for (int i = 0; i < 4; ++i) c.x += 0.125 * float(i); gl_FragColor = c; }"));
  const Color first = {0.1f, 0.2f, 0.3f, 0.4f}, second = {0.05f, 0.6f, 0.7f, 0.8f};
  GL_PROC(Uniform4fv)(uniform("first"), 1, first.data());
  GL_PROC(Uniform4fv)(uniform("second"), 1, second.data());
  GL_PROC(Uniform1f)(uniform("b"), 0.5f);
  for (const float a : {0.25f, 0.5f, 0.75f}) {
    // The other uniforms keep their values between the draws, since the program is not linked
    // again.
    GL_PROC(Uniform1f)(uniform("a"), a);
    // The loop adds 0.125 times 0, 1, 2 and 3.
    Color expected = a < 0.5f ? first : second;
    // The red values are small enough that the sum, 0.85 or 0.8, stays below 1 and is not clamped.
    expected[0] += 0.75f;
    EXPECT_TRUE(IsColor(shade(), expected)) << "a = " << a;
  }
}

INSTANTIATE_TEST_SUITE_P(Glsl, ShadingLanguage, testing::ValuesIn(kRenderers), RendererName);

/// A sampler reads whichever unit its uniform names, on every chip: the texels, the size by which a rectangle's
/// coordinates are scaled, and what a failed comparison gives all come from that unit.
class SamplerUnits : public GlTest, public testing::WithParamInterface<ChipClass> {
 protected:
  // The constructor runs before the test's SetUp, so the choice of adapter is in place by then.
  SamplerUnits() { options.adapter = GetParam().adapter; }
};

TEST_P(SamplerUnits, ATextureReadsItsOwnSizeAndFailValueThroughAnyUnit) {
  const Color kTexels[] = {kRed, kGreen, kBlue, kWhite};
  const float kDepths[] = {0.25f, 0.75f};
  // The number serves as the unit, the texture's name and its width, so the texture on unit 3 has
  // three texels and the one on unit 4 has four.
  for (const int width : {3, 4}) {
    GL_PROC(ActiveTexture)(GL_TEXTURE0 + width);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, width);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA, width, 1, 0, GL_RGBA, GL_FLOAT, kTexels);
  }
  GL_PROC(ActiveTexture)(GL_TEXTURE6);
  // Goes to the default texture of unit 6, as nothing has been bound there.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 2, 1, 0, GL_DEPTH_COMPONENT, GL_FLOAT, kDepths);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
  // Sends the result of the comparison to alpha, which the shader reads with `.a`, apart from the
  // three channels of the image.
  glTexParameteri(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GL_ALPHA);
  // A failed comparison gives this instead of 0, so the test can tell the set value from the
  // default.
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FAIL_VALUE_ARB, 0.375f);

  const GLuint program = GL_PROC(CreateProgram)();
  ASSERT_TRUE(LinkShaders(program, kPassPosition,
                          "uniform sampler2DRect image; uniform sampler2DShadow depth; uniform vec2 at;"
                          "void main() { gl_FragColor = vec4(texture2DRect(image, at).rgb,"
                          "shadow2D(depth, vec3(0.25, 0, 0.5)).a); }"));
  GL_PROC(UseProgram)(program);
  const auto set = [&](const char* name, auto&& setter) { setter(GL_PROC(GetUniformLocation)(program, name)); };
  set("depth", [](GLint at) { GL_PROC(Uniform1i)(at, 6); });
  // A scale by another unit's width, or by none, takes another texel.
  const struct {
    // For example, 2.5 on unit 4 is 0.625 of the width and reads the third texel, blue. Scaled by
    // the width 3 it would be 0.83 and read the fourth, white.
    int unit;
    float x;
    Color expected;
  } kCases[] = {{3, 1.5f, kGreen}, {4, 2.5f, kBlue}, {3, 2.5f, kBlue}, {4, 0.5f, kRed}};
  // The same program is used throughout and only its uniforms change, so the size has to follow
  // the unit without a new link.
  for (const auto& c : kCases) {
    set("image", [&](GLint at) { GL_PROC(Uniform1i)(at, c.unit); });
    set("at", [&](GLint at) { GL_PROC(Uniform2f)(at, c.x, 0.5f); });
    glViewport(0, 0, 2, 2);
    ClearTo({});
    glRectf(-1, -1, 1, 1);
    // The reference lies above the depth, so the comparison fails.
    const Color expected = {c.expected[0], c.expected[1], c.expected[2], 0.375f};
    EXPECT_TRUE(IsColor(ReadPixel(0, 0), expected)) << "unit " << c.unit << ", x " << c.x;
  }
}

INSTANTIATE_TEST_SUITE_P(Chips, SamplerUnits, testing::ValuesIn(kChipClasses), ChipClassName);

/// GL_MAX_VARYING_FLOATS tells of four floats more than the vectors that a program's own varyings fill: as many vectors
/// as that leaves link and each reaches the fragments, and one more is refused.
class VaryingLimit : public GlTest, public testing::WithParamInterface<ChipClass> {
 protected:
  VaryingLimit() { options.adapter = GetParam().adapter; }
};

TEST_P(VaryingLimit, TheReportedFloatsLinkAndOneVectorMoreIsRefused) {
  GLint floats = 0;
  glGetIntegerv(GL_MAX_VARYING_FLOATS, &floats);
  ASSERT_GT(floats, 4);
  // For instance, 44 reported floats leave (44 - 4) / 4 = 10 vectors.
  const int vectors = (floats - 4) / 4;
  // Builds a program with `count` vectors, each with a value of its own, whose fragment shader
  // adds them up and draws green if the sum is right. The program becomes current only if it
  // links.
  const auto link = [](int count) {
    std::string declarations, writes, sum = "0.0";
    for (int i = 0; i < count; ++i) {
      declarations += Format("varying vec4 v%d;", i);
      writes += Format("v%d = vec4(%d.0, 0.0, 1.0, 2.0) / 64.0;", i, i + 1);
      sum += Format(" + v%d.x + v%d.y + v%d.z * v%d.w", i, i, i, i);
    }
    // Vector i adds (i + 1) / 64 and 1 / 2048.
    const float expected = static_cast<float>(count * (count + 1) / 2) / 64.0f + count / 2048.0f;
    const GLuint program = GL_PROC(CreateProgram)();
    testing::AssertionResult linked =
        LinkShaders(program, declarations + "void main() { gl_Position = gl_Vertex;" + writes + "}",
                    declarations + Format("void main() { float s = %s; gl_FragColor = abs(s - %f) < 0.002"
                                          " ? vec4(0, 1, 0, 1) : vec4(1, 0, 0, s);}",
                                          sum.c_str(), expected));
    if (linked) GL_PROC(UseProgram)(program);
    return linked;
  };
  ASSERT_TRUE(link(vectors)) << vectors << " vectors";
  glViewport(0, 0, 2, 2);
  ClearTo({});
  glRectf(-1, -1, 1, 1);
  EXPECT_TRUE(IsColor(ReadPixel(0, 0), kGreen)) << vectors << " vectors";
  // The link has to fail for the number of vectors and nothing else, which the text of the message
  // confirms.
  const testing::AssertionResult refused = link(vectors + 1);
  EXPECT_FALSE(refused) << vectors + 1 << " vectors";
  EXPECT_NE(std::string(refused.message()).find("Link error: Varyings exceed the allowable limits."), std::string::npos)
      << refused.message();
}

INSTANTIATE_TEST_SUITE_P(Chips, VaryingLimit, testing::ValuesIn(kChipClasses), ChipClassName);

/// Draws a fragment shader that counts the rounds of `loops` in `s`, with the uniforms `one` at 1 and `n` at 70,000,
/// and expects `rounds` of them.
void ExpectRounds(const std::string& loops, int rounds) {
  // The shader has no version line and so cannot initialise its uniforms; they are set below once
  // the program is current. The count is compared exactly, which a 32-bit float allows for whole
  // numbers of this size. On a mismatch, alpha holds the counted rounds divided by 65,536.
  const GLuint program = GL_PROC(CreateProgram)();
  ASSERT_TRUE(LinkShaders(program, kPassPosition,
                          Format("uniform int one; uniform int n; void main() { float s = 0.0; %s"
                                 " gl_FragColor = s == %d.0 ? vec4(0, 1, 0, 1) : vec4(1, 0, 0, s / 65536.0); }",
                                 loops.c_str(), rounds)));
  GL_PROC(UseProgram)(program);
  GL_PROC(Uniform1i)(GL_PROC(GetUniformLocation)(program, "one"), 1);
  GL_PROC(Uniform1i)(GL_PROC(GetUniformLocation)(program, "n"), 70000);
  glViewport(0, 0, 2, 2);
  ClearTo({});
  glRectf(-1, -1, 1, 1);
  EXPECT_TRUE(IsColor(ReadPixel(0, 0), kGreen));
  // Releasing the program first lets the delete call take effect at once.
  GL_PROC(UseProgram)(0);
  GL_PROC(DeleteProgram)(program);
}

/// Loops run every round of their count on every chip, whether the shader knows the count when it compiles or reads it
/// from a uniform, also past the rounds that one loop of the chip counts.
class LoopRounds : public GlTest, public testing::WithParamInterface<ChipClass> {
 protected:
  LoopRounds() { options.adapter = GetParam().adapter; }
};

TEST_P(LoopRounds, EveryRoundOfACountThatTheShaderKnowsOrReadsRuns) {
  // Each round adds one, alone or through two more loops that it holds.
  constexpr const char* kRounds[] = {"s += 1.0;",
                                     "for (int j = 0; j < 2; ++j) for (int k = 0; k < 4; ++k) s += 0.125;"};
  // 255 and 256 lie on either side of what one byte can count, and all of them stay below 64 * 64
  // = 4,096, the most that the two channels can show.
  for (const int rounds : {255, 256, 1000, 4000}) {
    for (const char* qualifier : {"const", "uniform"}) {
      for (const bool inVertex : {true, false}) {
        // The second text makes 2 * 4 inner rounds of 0.125, which also add up to 1 for each outer
        // round.
        for (const char* round : kRounds) {
          SCOPED_TRACE(Format("%d rounds of %s, %s, in the %s shader", rounds, round, qualifier,
                              inVertex ? "vertex" : "fragment"));
          // The count in base 64, in red and green.
          const std::string count = Format(
              "#version 120\n%s int n = %d; varying vec4 v; vec4 count() { float s = 0.0;"
              " for (int i = 0; i < n; ++i) { %s } return vec4(fract(s / 64.0), floor(s / 64.0) / 64.0, 0, 1); }",
              qualifier, rounds, round);
          // Both stages contain the function, but only the stage under test calls it. The vertex
          // shader hands its result on in `v`, which is the same at all corners.
          const GLuint program = GL_PROC(CreateProgram)();
          ASSERT_TRUE(LinkShaders(
              program, count + "void main() { gl_Position = gl_Vertex;" + (inVertex ? "v = count(); }" : "}"),
              count + "void main() { gl_FragColor = " + (inVertex ? "v; }" : "count(); }")));
          GL_PROC(UseProgram)(program);
          glViewport(0, 0, 2, 2);
          ClearTo({});
          glRectf(-1, -1, 1, 1);
          // 1,000 rounds are 15 * 64 + 40, so red is 40 / 64 = 0.625 and green is 15 / 64. One
          // round too many or too few moves red by 1 / 64, about four steps of an 8-bit channel.
          EXPECT_TRUE(IsColor(ReadPixel(0, 0), {(rounds % 64) / 64.0f, (rounds / 64) / 64.0f, 0, 1}));
          GL_PROC(UseProgram)(0);
          GL_PROC(DeleteProgram)(program);
        }
      }
    }
  }
}

/// Loops that need more levels of counting than two, whose count the shader reads past what two levels hold, or that
/// lie deep in a nest, still run every round.
TEST_P(LoopRounds, EveryRoundRunsPastTwoLevelsOfCountingAndDeepInANest) {
  // The counts follow from the bounds: 60,000 down to -60,000 includes both ends and 0, which
  // makes 120,001. In the last case `continue` skips the one round where i is 69,999, which leaves
  // 69,999 of 70,000. The loops over `one` run once each and only add depth around the 300.
  const struct {
    const char* loops;
    int rounds;
  } kCases[] = {
      {"for (int i = -35000; i < 35000; ++i) s += 1.0;", 70000},
      {"for (int i = 60000; i >= -60000; --i) s += 1.0;", 120001},
      {"for (int a = 0; a < one; ++a) for (int b = 0; b < one; ++b) for (int c = 0; c < one; ++c)"
       " for (int d = 0; d < one; ++d) for (int i = 0; i < 300; ++i) s += 1.0;",
       300},
      {"for (int i = 0; i < n; ++i) s += 1.0;", 70000},
      {"int i = 0; while (i < n) { ++i; if (i == n - 1) continue; s += 1.0; }", 69999},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.loops);
    ExpectRounds(c.loops, c.rounds);
  }
}

INSTANTIATE_TEST_SUITE_P(Chips, LoopRounds, testing::ValuesIn(kChipClasses), ChipClassName);

/// A window of four samples, on the road's adapter.
class MultisampledShading : public GlTest {
 protected:
  // Pairs of an attribute and its value, as WGL's pixel format attributes are given.
  MultisampledShading() { options.format = {WGL_SAMPLE_BUFFERS_ARB, 1, WGL_SAMPLES_ARB, 4}; }
};

// With several samples a pixel can be covered although its centre lies outside the triangle. A
// plain varying may then be evaluated at that centre, beyond the triangle's edge, while a centroid
// one is evaluated at a covered place.
TEST_F(MultisampledShading, ACentroidVaryingIsTakenInsideTheTriangle) {
  // The coordinates run from 0 to 1 over the triangle, so any value outside that range was taken outside it.
  const auto redOutside = [](const std::string& qualifier) {
    const std::string varying = "#version 120\n" + qualifier + " vec2 t;";
    // The lambda returns a value, so it can use only the EXPECT macros; the ASSERT ones return
    // without a value.
    const GLuint program = GL_PROC(CreateProgram)();
    EXPECT_TRUE(LinkShaders(program, varying + "void main() { gl_Position = gl_Vertex; t = gl_MultiTexCoord0.xy; }",
                            varying + "void main() { bool outside = t.x < 0.0 || t.y < 0.0 || t.x + t.y > 1.0;"
                                      "gl_FragColor = outside ? vec4(1, 0, 0, 1) : vec4(0, 1, 0, 1); }"));
    GL_PROC(UseProgram)(program);
    glViewport(0, 0, 16, 16);
    ClearTo(kNothing);
    glBegin(GL_TRIANGLES);
    // With 0 or 1 at the corners, t.x, t.y and 1 - t.x - t.y are the weights of the corners, and
    // one of them turns negative as soon as a place lies outside.
    glTexCoord2f(0, 0), glVertex2f(-0.9f, -0.83f);
    glTexCoord2f(1, 0), glVertex2f(0.87f, -0.61f);
    glTexCoord2f(0, 1), glVertex2f(-0.53f, 0.91f);
    glEnd();
    const Picture picture = ReadPicture(16, 16);
    GL_PROC(UseProgram)(0);
    GL_PROC(DeleteProgram)(program);
    int reddened = 0;
    for (size_t i = 0; i < picture.bytes.size(); i += 4) reddened += picture.bytes[i] != 0;
    return reddened;
  };
  GLint samples = 0;
  glGetIntegerv(GL_SAMPLES, &samples);
  // With a single sample only pixels whose centres are covered would be drawn, and the plain
  // varying would show no red either.
  ASSERT_EQ(samples, 4);
  // The edges leave the centres of some of the pixels that they cross outside.
  EXPECT_GT(redOutside("varying"), 0);
  EXPECT_EQ(redOutside("centroid varying"), 0);
  EXPECT_EQ(redOutside("invariant centroid varying"), 0);
}

/// A pixel unit that counts the rounds of a loop in a byte runs a longer loop as several, nested; where the nest leaves
/// too few levels for a count the shader gives, the program does not link, and its log names the loop.
class ByteCountedLoops : public GlTest {
 protected:
  ByteCountedLoops() { options.adapter = "60:4"; }
};

// Each loop runs from -50,000 to 49,999, which is 100,000 rounds. Two levels of a byte count 256 *
// 256 = 65,536, so it needs three. Three such loops in a nest would need nine.
TEST_F(ByteCountedLoops, ALoopWhoseCountTheNestCannotHoldIsRefused) {
  // Three loops of three levels each; every one leaves after a round.
  const std::string loops =
      "void main() { float s = 0.0;\n"
      "for (int i = -50000; i < 50000; ++i) { for (int j = -50000; j < 50000; ++j) {\n"
      "for (int k = -50000; k < 50000; ++k) { s += 1.0; break; } break; } break; }\n"
      "gl_FragColor = vec4(s); }";
  const GLuint program = GL_PROC(CreateProgram)();
  const testing::AssertionResult linked = LinkShaders(program, kPassPosition, loops);
  EXPECT_FALSE(linked);
  EXPECT_NE(std::string(linked.message()).find("loop at line 2 runs 100000 rounds"), std::string::npos)
      << linked.message();
  GL_PROC(DeleteProgram)(program);

  // Two of them fit.
  const GLuint fits = GL_PROC(CreateProgram)();
  EXPECT_TRUE(LinkShaders(fits, kPassPosition,
                          "void main() { float s = 0.0; for (int i = -50000; i < 50000; ++i) {"
                          " for (int j = -50000; j < 50000; ++j) { s += 1.0; break; } break; }"
                          " gl_FragColor = vec4(s); }"));
  GL_PROC(DeleteProgram)(fits);
}

TEST_F(ByteCountedLoops, LoopsOfCountsReadFromUniformsShareTheNest) {
  // Under loops of one round each, the innermost runs 70,000, which needs three levels of the nest's eight.
  for (const int around : {0, 1, 2}) {
    SCOPED_TRACE(Format("under %d loops", around));
    std::string loops, ends;
    // For two loops around, `loops` opens l0 and l1, and `ends` closes both again. Their bound is
    // a uniform, so the compiler cannot tell that they run just once.
    for (int i = 0; i < around; ++i) loops += Format("for (int l%d = 0; l%d < one; ++l%d) { ", i, i, i), ends += "} ";
    ExpectRounds(loops + "for (int i = 0; i < n; ++i) s += 1.0; " + ends, 70000);
  }
}

}  // namespace
}  // namespace vek::test
