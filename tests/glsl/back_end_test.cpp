/*
 * Compiles small GLSL programs, links them and executes the resulting IL on a reference
 * interpreter, then compares the colours, positions and uniform layouts with values worked out by
 * hand. A Program takes its sources through compile, link and the uniforms' initial values in its
 * constructor; a test may then overwrite uniforms or registers and call run, which feeds the
 * vertex stage's outputs to the fragment stage. ExpectColor wraps that path for fragment snippets
 * and repeats it over a table of code generation targets, so one expectation covers different
 * instruction choices. The last test goes the other way: its programs must fail to link and leave
 * a certain text in the log.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "glsl/compiler.h"
#include "il/disassemble.h"
#include "il/validate.h"
#include "support/il_reference.h"

namespace vek::glsl {
namespace {

using enum Language;
using il::RegisterType;
using Sources = std::vector<std::string>;

// A set of code generation and link options under a name that shows up in failure traces. Link
// options left out take their defaults.
struct Target {
  const char* name;
  CodeOptions code;
  LinkOptions link = {};
};

// The order matters: Program's default argument and the single precision half of the doubles test
// both pick entry 1 by index. An entry added here is run by ExpectColor and by the varyings test
// without further changes.
const Target kTargets[] = {
    {"floats", {}},
    {"integers", {.integerInstructions = true, .transformByColumns = false}},
    {"unrolled", {.unrollLoops = true}},
    {"modern", {.integerInstructions = true, .whileLoops = true, .literalRegisters = true}, {false, true, true}},
};

/// Compiles, links and runs a program on the IL reference.
class Program {
 public:
  // Either list may be empty, and that stage is then left out of the link. Errors do not stop the
  // constructor: messages gather in `log`, and `linked` stays empty if the link fails, so a test
  // has to look at it before using the program.
  Program(const Sources& vertex, const Sources& fragment, const Target& target = kTargets[1]) : target_(target) {
    // Static, so the front end is set up once and shared by the many programs these tests build.
    static const FrontEnd frontEnd({.maxTextureCoords = 8, .maxDrawBuffers = 4},
                                   Extension::TextureRectangle | Extension::Tessellator);
    // The parser honours highp floats just where the code generator may emit double instructions,
    // so the two settings cannot disagree.
    const CompileOptions options = {.parse = {.highpFloatEnabled = target.code.doubleInstructions},
                                    .code = target.code};
    // A plain array keeps the compilers at fixed addresses; `compilers` points into it until the
    // link below is done.
    TVEKCompiler stages[] = {{frontEnd, Vertex, options}, {frontEnd, Fragment, options}};
    std::vector<const TVEKCompiler*> compilers;
    for (TVEKCompiler& compiler : stages) {
      for (const std::string& source : compiler.language() == Vertex ? vertex : fragment) {
        // Sources of one stage go through the same compiler in separate calls, as separate
        // compilation units, so each gets a version line of its own.
        const std::string_view strings[] = {"#version 120\n", source};
        if (!compiler.compile(strings)) log.append(compiler.infoLog());
        // Adds a stage at its first source and not again for later ones; a stage without sources
        // never gets here.
        if (compilers.empty() || compilers.back() != &compiler) compilers.push_back(&compiler);
      }
    }
    linked = LinkCompiledShaders(compilers, target.link, log);
    // After a failed link this walks an empty vector, which matters because set() dereferences
    // `linked`.
    for (const LinkedUniform& uniform : linked ? linked->uniforms : std::vector<LinkedUniform>()) {
      std::vector<double> values;
      for (const ConstUnion& value : uniform.initialValues) values.push_back(value.value());
      set(uniform.name, values);
    }
  }

  // Writes a uniform into the registers of each stage that has a place for it. The values are
  // flat, in the order of the components, and a name that the link did not list is ignored, so a
  // test may set a uniform that only some targets read.
  void set(std::string_view name, const std::vector<double>& values) {
    const auto uniform = std::ranges::find(linked->uniforms, name, &LinkedUniform::name);
    for (const Language stage : kStages) {
      for (size_t i = 0; uniform != linked->uniforms.end() && uniform->places[stage] && i < values.size(); ++i) {
        // With a type size of 4, value 6 goes to the second register (6 / 4 = 1), component 2 (6 %
        // 4). Surplus registers are not touched when fewer values are given.
        const int number = uniform->places[stage]->reg + static_cast<int>(i / uniform->type.size);
        const il::Register reg = target_.code.literalRegisters ? il::Register{RegisterType::ConstBuffer, 0, {}, number}
                                                               : il::Constant(number);
        // Targets without integer instructions keep ints and bools as floats, so the value must be
        // stored in that form whatever its declared type.
        const BasicType type = target_.code.integerInstructions ? uniform->type.basic : BasicType::Float;
        // Reads the whole register and writes it back, because small uniforms can share one:
        // starting from zeros would wipe the neighbours set earlier.
        test::Bits4 bits = machines[stage].bits(reg);
        // With integer instructions true is a mask of all ones, not the integer 1.
        bits.at(uniform->places[stage]->component + i % uniform->type.size) =
            type == BasicType::Bool ? (values[i] != 0 ? ~0u : 0) : ConstUnion::from(type, values[i]).bits;
        machines[stage].setBits(reg, bits);
      }
    }
  }

  /// Passes the vertex stage's outputs on, and gives the fragment's colour.
  Vec4 run() {
    // Relies on the vertex stage coming before the fragment stage in kStages, since the fragment's
    // inputs are filled in right after the vertex program has run.
    for (const Language stage : kStages) {
      if (!linked->stages[stage]) continue;
      std::string error;
      // An EXPECT, as the ASSERT macros need a function that returns void. An invalid program is
      // therefore reported and still run.
      EXPECT_TRUE(il::Validate(linked->stages[stage]->program, &error)) << error;
      machines[stage].run(linked->stages[stage]->program);
      // The stage test sits in the loop condition, so nothing is copied after the fragment stage.
      // Generic outputs change their register type on the way, while the older interpolator types
      // keep type and number; copying both kinds saves asking which one the target uses.
      for (int n = 0; stage == Vertex && n < 16; ++n) {
        machines[Fragment].set({RegisterType::PInput, n}, machines[Vertex].get({RegisterType::VOutput, n}));
        for (const RegisterType type : {RegisterType::Interp, RegisterType::TexCoord, RegisterType::PriColor}) {
          machines[Fragment].set({type, n}, machines[Vertex].get({type, n}));
        }
      }
    }
    return machines[Fragment].get({RegisterType::PColor});
  }

  // Puts a space after every name, the last one included, so an expected string has to end in a
  // space too.
  std::string uniformNames() const {
    std::string names;
    for (const LinkedUniform& uniform : linked->uniforms) names += uniform.name + " ";
    return names;
  }

  InfoSink log;
  // Empty if the link failed. set(), run() and uniformNames() dereference it without a test.
  std::optional<LinkedGlslProgram> linked;
  // Public so that tests can fill input registers and the texture lookup before run(), and read
  // positions or the kill flag after it.
  PerStage<test::IlReference> machines;

 private:
  // A copy, because set() consults the options after construction and must not depend on the
  // caller's target still existing.
  Target target_;
};

// Initialised uniforms are not constants, so nothing here is folded.
constexpr std::string_view kInputs = R"(
  uniform float f = 0.75, g = -2.5;
  uniform int i = -7, j = 2, one = 1, five = 5;
  uniform bool yes = true, no = false;
  uniform vec2 p = vec2(3, 4);
  uniform vec3 a = vec3(1, 2, 2), b = vec3(0, -1, 4);
  uniform vec4 v = vec4(1, -2, 3, -4), w = vec4(1, -2, 3, 4);
  uniform ivec3 k = ivec3(9, -9, 4);
  uniform mat2 m = mat2(1, 2, 3, 4);
  uniform mat3x2 n = mat3x2(1, 2, 3, 4, 5, 6);
  uniform float table[6] = float[6](10, 11, 12, 13, 14, 15);
  struct S { vec3 d; float s; int c[2]; float t; };
  uniform S items[2] = S[2](S(vec3(1, 2, 3), 4.0, int[2](5, 6), 7.0), S(vec3(8, 9, 10), 11.0, int[2](12, 13), 14.0));
)";

// Runs the body on all targets with kInputs declared in front of it. An ASSERT returns from this
// function alone: the first wrong component skips the remaining targets of this snippet, and the
// caller goes on to its next case.
void ExpectColor(std::string_view functions, std::string_view body, const Vec4& expected) {
  for (const Target& target : kTargets) {
    SCOPED_TRACE(Concat(target.name, ": ", functions, body));
    Program program({}, {Concat(kInputs, functions, "void main() {", body, "}")}, target);
    ASSERT_TRUE(program.linked) << program.log.text();
    const Vec4 color = program.run();
    for (int c = 0; c < 4; ++c)
      ASSERT_NEAR(color[c], expected[c], 1e-4) << c << "\n"
                                               << il::Disassemble(program.linked->stages[Fragment]->program);
  }
}

TEST(GlslBackEnd, ExpressionsComputeWhatTheLanguageSays) {
  using std::atan2, std::sqrt;
  // The values follow from kInputs. k / j is (9, -9, 4) / 2 = (4, -4, 2), as integer division
  // drops the fraction towards zero. mod(v, 2.5) takes -2 to -2 + 2.5 = 0.5, as it rounds the
  // quotient down. n has three columns of two, so n * a is (1 + 6 + 10, 2 + 8 + 12) = (17, 22).
  // refract with a ratio of 2.5 has 1 - 6.25 * 0.36 below zero, which gives a zero vector.
  const std::pair<std::string_view, Vec4> kCases[] = {
      {"f + g, f - g, f * g, g / f", {-1.75f, 3.25f, -1.875f, -2.5f / 0.75f}},
      {"i + j, i - j, i * j, -i", {-5, -9, -14, 7}},
      {"i / j, -i / j, i / -j, 6 / j", {-3, 3, 3, 3}},
      {"k / j, (k * 2 - 1).z", {4, -4, 2, 7}},
      {"int(g), bool(f), bool(i + 7), int(yes)", {-2, 1, 0, 1}},
      {"f < g, f >= g, i > j, i <= j", {0, 1, 0, 1}},
      {"!(v == w), v != w, v.xyz == w.xyz, !(m != m)", {1, 1, 1, 1}},
      {"items[0] == items[1], items[1] == items[one], table == table, !(k == k)", {0, 1, 1, 0}},
      {"yes && no, yes || no, yes ^^ yes, !no", {0, 1, 0, 1}},
      {"no ? v : -w", {-1, 2, -3, -4}},
      {"lessThan(v, w.wzyx)", {1, 1, 0, 1}},
      {"any(equal(v, -w)), all(equal(v, w)), not(greaterThanEqual(k.xy, k.yx))", {1, 0, 0, 1}},
      {"m * p, p * m", {15, 22, 11, 25}},
      {"n * a, (p * n).yz", {17, 22, 25, 39}},
      {"m * m", {7, 10, 15, 22}},
      {"(m * n)[2], (1.0 - m / 2.0)[1]", {23, 34, -0.5f, -1}},
      {"matrixCompMult(-m, m)", {-1, -4, -9, -16}},
      {"transpose(n)[1], outerProduct(a, p)[1].y", {2, 4, 6, 8}},
      {"mat3(n)[2], mat4(m)[3].w", {5, 6, 1, 1}},
      {"mat2(f)", {0.75f, 0, 0, 0.75f}},
      {"mat2(a, b)", {1, 2, 2, 0}},
      {"v[one], v.wzyx[j], m[one][one], n[j].x", {-2, -2, 4, 5}},
      {"table[five], items[one].c[one], items[one - 1].t, items[one].d[j]", {15, 13, 7, 10}},
      {"atan(vec4(1, 2, -1, -3) * f, vec4(2, -1, -2, 1) * f)",
       {atan2(1.f, 2.f), atan2(2.f, -1.f), atan2(-1.f, -2.f), atan2(-3.f, 1.f)}},
      {"atan(g), atan(f - f, g), asin(f), acos(f)", {std::atan(-2.5f), 3.141593f, std::asin(.75f), std::acos(.75f)}},
      {"sin(p), cos(g), tan(f)", {std::sin(3.f), std::sin(4.f), std::cos(2.5f), std::tan(.75f)}},
      {"pow(p, p.yx), exp(f), log2(p.y)", {81, 64, std::exp(.75f), 2}},
      {"exp2(g), log(f), sqrt(f), inversesqrt(p.y)", {std::exp2(-2.5f), std::log(.75f), sqrt(.75f), 0.5f}},
      {"floor(g), ceil(g), fract(g), sign(g) * abs(g)", {-3, -2, 0.5f, -2.5f}},
      {"round(g), round(1.0 - g), round(f), truncate(g)", {-2, 4, 1, -2}},
      {"mod(v, 2.5)", {1, 0.5f, 0.5f, 1}},
      {"min(f, g), max(i, j), clamp(k.xy, i, j)", {-2.5f, 2, 2, -7}},
      {"mix(p, -p, f), step(f, g), smoothstep(0.0, 3.0, f)", {-1.5f, -2, 0, 0.15625f}},
      {"length(p), length(g), distance(a, b), dot(a, b)", {5, 2.5f, sqrt(14.f), 6}},
      {"cross(a, b), degrees(radians(f))", {10, -4, -1, 0.75f}},
      {"normalize(p), faceforward(p, p, p)", {0.6f, 0.8f, -3, -4}},
      {"reflect(p, vec2(0, 1)), refract(p * 0.2, vec2(0, -1), f)", {3, -4, 0.45f, sqrt(1 - 0.45f * 0.45f)}},
      {"refract(p * 0.2, vec2(0, -1), -g), (f, g), 1", {0, 0, -2.5f, 1}},
  };
  // The vec4 constructor strings its arguments' components together and turns bools into 0 or 1,
  // so one case can check up to four results of mixed types. They must add up to four components.
  for (const auto& [arguments, expected] : kCases)
    ExpectColor("", Concat("gl_FragColor = vec4(", arguments, ");"), expected);
}

// Each body runs twice, with doubles and on a target without them, and the second run must show
// the loss of precision. That proves the difference comes from the instructions and not from
// folding or from a too generous comparison.
TEST(GlslBackEnd, HighpFloatsAreDoublesWhereTheTargetRunsThem) {
  constexpr Target kDoubles = {"doubles", {.integerInstructions = true, .doubleInstructions = true}};
  constexpr std::string_view kFunctions = R"(
    uniform float big = 100000000.0;
    highp float plusOne(highp float x) { return x + 1.0; }
    struct H { highp float x; highp vec2 y; };
    uniform H held = H(100000000.0, vec2(2, 3));
  )";
  // In single precision 1e8 + 4 is still 1e8.
  const struct {
    // Floats near 1e8 are 8 apart, so adding 1 to 4 is lost but subtracting 8 is exact. In the
    // case with h[j] and j = 2, doubles give 3 - 8 = -5 for that component, while floats give -8.
    std::string_view body;
    Vec4 doubles, floats;
  } kCases[] = {
      {"highp float b = big; gl_FragColor = vec4((b + 1.0) - b, (b * 3.0 + 1.0) - b * 3.0, (b + 1.0) / 4.0 - b / 4.0, "
       "0);",
       {1, 1, 0.25f, 0},
       {0, 0, 0, 0}},
      {"highp vec4 h = vec4(big); h += vec4(1, 2, 3, 4); gl_FragColor = h.wzyx - big;", {4, 3, 2, 1}, {0, 0, 0, 0}},
      {"highp float b = big, c = b + 1.0; gl_FragColor = vec4(c > b, c == b, c >= b, c < b);",
       {1, 0, 1, 0},
       {0, 1, 1, 0}},
      {"highp mat2 hm = mat2(m); gl_FragColor = vec4(hm * vec2(big, 1) - hm * vec2(big, 0), vec2(big, 1) * hm - big);",
       {3, 4, 2, 2e8f + 4},
       {0, 0, 0, 2e8f}},
      {"highp float b = big; b += 0.25; gl_FragColor = vec4(fract(b), -(b - big), (b - big) / 0.5, 0);",
       {0.25f, -0.25f, 0.5f, 0},
       {0, 0, 0, 0}},
      {"highp float s = big; for (int i = 0; i < 4; ++i) s += 0.5; s++; gl_FragColor = vec4(s - big, plusOne(s) - s, "
       "0, 0);",
       {3, 1, 0, 0},
       {0, 0, 0, 0}},
      {"highp vec4 h = vec4(big); h += vec4(1, 2, 3, 4); h[j] -= 8.0; gl_FragColor = vec4(h[j] - big, h[one] - big, "
       "h.zx - big);",
       {-5, 2, -5, 1},
       {-8, 0, -8, 0}},
      // A uniform holds floats, whatever precision its members are given.
      {"gl_FragColor = vec4((held.x + 1.0) - held.x, held.y - 1.0, 0);", {1, 1, 2, 0}, {0, 1, 2, 0}},
  };
  for (const auto& c : kCases) {
    // The single precision target accepts the same highp sources and simply computes them as
    // floats.
    for (const auto& [target, expected] : {std::pair(kDoubles, c.doubles), std::pair(kTargets[1], c.floats)}) {
      SCOPED_TRACE(Concat(target.name, ": ", c.body));
      Program program({}, {Concat(kInputs, kFunctions, "void main() {", c.body, "}")}, target);
      ASSERT_TRUE(program.linked) << program.log.text();
      const Vec4 color = program.run();
      // The tolerance is absolute up to 1 and relative above it. The expectation of 2e8 needs
      // this, as neighbouring floats are 16 apart there.
      for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(color[i], expected[i], 1e-6 * std::max(1.0f, std::fabs(expected[i])))
            << i << "\n"
            << il::Disassemble(program.linked->stages[Fragment]->program);
    }
  }
}

// Side effects show in the result, so one evaluated twice, skipped or moved changes a number. With
// x = 2, `r.z = x + x--` comes after x++ and ++x and adds 4 + 4 = 8, leaving 3. In the swap case
// r[x++] must fix on r[2] before the call and raise x once to 3; t is passed by value, so t.s is
// still 4 and r.w is 3 + 4 = 7.
TEST(GlslBackEnd, StatementsAndCallsRunInOrderAndOnce) {
  const struct {
    std::string_view functions, body;
    Vec4 expected;
  } kCases[] = {
      {"", "r = v; r.wx = r.xw; r.zy *= m; r.zy[one] += 1.0;", {-4, 2, -1, 1}},
      {"", "int x = j; r.x = x++; r.y = ++x; r.z = x + x--; r.w = x;", {2, 4, 8, 3}},
      {"",
       "float t[6] = table; int x = 4; t[x++] = f; t[x] += 1.0; r = vec4(t[3], t[4], t[five], x);",
       {13, 0.75f, 16, 5}},
      {"", "mat2 t = m; t[one][one - 1] = 9.0; t[one - 1].yx = p; r = vec4(t);", {4, 3, 9, 4}},
      {"",
       "S t[2] = items; t[one].c[one] = i; t[one - 1] = t[one]; r = vec4(t[0].c[1], t[0].s, t[0].d.z, t[0].t);",
       {-7, 11, 10, 14}},
      {"", "int x; for (x = 0; x < 6; x += 2) r.x += table[x]; r.y = x;", {36, 6, 0, 0}},
      {"", "for (int x = 0; x < 9; ++x) { x += 2; r.x++; }", {3, 0, 0, 0}},
      {"",
       "for (int x = 0; x < five; ++x) { for (int y = 0;; ++y) { if (y == x) break; r.x++; } if (x < 2) continue; "
       "r.y++; }",
       {10, 3, 0, 0}},
      {"", "int x = 0; do { r.x++; if (++x > 1) continue; r.y++; } while (x < five);", {5, 1, 0, 0}},
      {"",
       "for (int x = 0; x < j; x++) for (int y = 0; y < j; y++) while (r.x < 300.0 * (x + y)) r.x++;",
       {600, 0, 0, 0}},
      {"float find(int n) { for (int x = 0; x < five; x++) { for (int y = 0; y < five; y++) if (x * y == n) return "
       "float(x); } return -1.0; }",
       "r = vec4(find(6), find(7), find(0), find(16));",
       {2, -1, 0, 4}},
      {"float h = f; void bump() { h++; if (h > 2.0) return; h++; if (h > 2.0) return; h = 0.0; }",
       "r.x = h; bump(); r.y = h; r.z = (bump(), h);",
       {0.75f, 2.75f, 3.75f, 0}},
      {"int calls = 0; bool tick() { calls++; return true; } int next() { return calls++; }",
       "bool t = no && tick() || yes || tick(); r.x = calls; r.y = calls + next() + calls;",
       {0, 1, 0, 0}},
      {"void swap(inout vec2 x, out int y, S z) { x = x.yx; y = z.c[1]; z.s = 0.0; }",
       "int x = 2; r = v; S t = items[0]; swap(r.xy, r[x++], t); r.w = x + t.s;",
       {-2, 1, 6, 7}},
      {"", "if (yes) { gl_FragColor = v; return; } r = w;", {1, -2, 3, -4}},
  };
  // The final assignment comes after the body, so the case that returns from main early shows its
  // own colour only if the return really skips it.
  for (const auto& c : kCases)
    ExpectColor(c.functions, Concat("vec4 r = vec4(0);", c.body, "gl_FragColor = r;"), c.expected);
}

// With limit 3 the loop sets x to 11 and discards at x = 4. From 11 the condition x != 10 would
// hold on and on, so the program ends only if discard leaves the loop. With limit 30 x reaches 10
// normally and nothing is killed.
TEST(GlslBackEnd, DiscardEndsALoopAndKillsAtTheEnd) {
  for (const float limit : {3.0f, 30.0f}) {
    Program program({}, {"uniform float limit; void main() { for (float x = 0.0; x != 10.0; x++) if (x > limit) { x = "
                         "11.0; discard; } }"});
    // The uniform has no initial value in the source, so it has to be set before run().
    program.set("limit", {limit});
    program.run();
    EXPECT_EQ(program.machines[Fragment].killed, limit < 10);
  }
}

TEST(GlslBackEnd, StagesShareUniformsAndPassVaryingsUnmixed) {
  // Two units for one stage: the first declares add() and calls it, the second defines it. Both
  // declare `total`, of which one has an initialiser, and the link must merge them into a single
  // variable that starts at 1.
  const Sources vertex = {
      "uniform float shared1, z; uniform vec2 a; float total = 1.0; void add(float x); varying vec2 first, list[3]; "
      "invariant varying float unread;"
      "void main() { add(a.y); add(z); gl_Position = ftransform(); gl_TexCoord[0].x = total; gl_TexCoord[2] = "
      "gl_Vertex;"
      "  first = vec2(shared1); list[1] = a; unread = 1.0; }",
      "float total; void add(float x) { total += x; }"};
  const Sources fragment = {
      "uniform float shared1, lone[9]; varying vec2 first, list[3];"
      "void main() { gl_FragColor = vec4(gl_TexCoord[0].x, gl_TexCoord[2].y, first.y * shared1, list[1].x + lone[1]); "
      "}"};
  for (const Target& target : kTargets) {
    SCOPED_TRACE(target.name);
    Program program(vertex, fragment, target);
    ASSERT_TRUE(program.linked) << program.log.text();
    program.set("a", {5, 6});
    program.set("z", {7});
    program.set("shared1", {3});
    program.set("lone[1]", {10});
    // Both forms of the matrix are set because a target may transform by columns or by rows, and
    // set() passes over the one that its program does not use. The columns are (1, 0, 0, 0), (1,
    // 1, 0, 0), (0, 0, 1, 0) and (0, 0, 0, 2).
    program.set("gl_ModelViewProjectionMatrix", {1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2});
    program.set("gl_ModelViewProjectionMatrixTranspose", {1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2});
    program.machines[Vertex].set({RegisterType::Vertex}, {1, 2, 3, 4});
    // total is 1 + 6 + 7 = 14, the vertex's y is 2, first.y * shared1 is 3 * 3 = 9, and list[1].x
    // + lone[1] is 5 + 10 = 15. A varying wired to the wrong register would break one of these.
    EXPECT_EQ(program.run(), (Vec4{14, 2, 9, 15}));
    // The vertex (1, 2, 3, 4) becomes (1 + 2, 2, 3, 2 * 4). With generic outputs the position is
    // in output 0 and not in a register type of its own.
    EXPECT_EQ(program.machines[Vertex].get({target.link.genericOutputs ? RegisterType::VOutput : RegisterType::Pos}),
              (Vec4{3, 2, 3, 8}));
    // Four registers for the matrix and one that shared1, z and a fill together with 1 + 1 + 2
    // components.
    EXPECT_EQ(program.linked->stages[Vertex]->constantCount, 5);
  }
}

TEST(GlslBackEnd, ListsWhatIsReadAndFollowsSamplersThroughCalls) {
  Program program({}, {R"(
    struct Layer { float unread, gain; sampler2D map; };
    uniform Layer layers[2]; uniform sampler2DShadow shadows[4]; uniform vec4 idle, bias[8];
    vec4 look(Layer layer) { return layer.gain * texture2DProj(layer.map, -vec3(2, 4, 2)); }
    void main() { gl_FragColor = look(layers[1]) + shadow2D(shadows[1], vec3(0), 1.0) + bias[1] * gl_LightSource[1].spotCosCutoff; })"});
  ASSERT_TRUE(program.linked) << program.log.text();
  // An array is listed up to the highest element read, so bias stops at 1, but of the array of
  // structs just the element in use appears, with its unread member. `idle` is dropped, and
  // samplers have a list of their own.
  EXPECT_EQ(program.uniformNames(), "bias[0] bias[1] gl_LightSource[1].spotCosCutoff layers[1].unread layers[1].gain ");
  EXPECT_EQ(program.linked->uniforms[2].places[Fragment]->component, 3);
  ASSERT_EQ(program.linked->samplers.size(), 3u);
  EXPECT_EQ(program.linked->samplers[0].name, "layers[1].map");

  program.set("layers[1].gain", {10});
  // Replaces texture fetches with a report of what the instruction asked for: the coordinates, the
  // unit and whether it compares depth.
  program.machines[Fragment].lookup = [](const il::Instruction& instruction, const std::array<Vec4, 3>& sources) {
    const auto control = il::SampleControl::from(instruction.control);
    return Vec4{sources[0][0], sources[0][1], static_cast<float>(control.unit),
                control.shadow == il::ShadowMode::Always ? 1.0f : 0.0f};
  };
  // The projection divides (-2, -4) by -2, giving (1, 2), and the gain of 10 makes that (10, 20).
  // The shadow lookup at the origin adds its unit, 2, and its flag, 1. bias was never set and adds
  // nothing.
  EXPECT_EQ(program.run(), (Vec4{10, 20, 2, 1}));
}

TEST(GlslBackEnd, EachErrorHasItsText) {
  // Two ways to make a short source costly. In `doubling` each function calls the one before it
  // twice, so f40 reaches f0 by 2^40 paths; it stops at 40 because that is plenty. In `chain` each
  // calls the one before it once, which tests depth instead.
  std::string doubling = "void f0() {}", chain = doubling;
  for (int n = 1; n <= 2000; ++n) {
    const std::string head = Concat("void f", std::to_string(n), "() {"),
                      call = Concat("f", std::to_string(n - 1), "();");
    if (n <= 40) doubling += Concat(head, call, call, "}");
    chain += Concat(head, call, "}");
  }
  const std::string empty = "void main() {}";
  // The value lands inside a constructor call, so a case can pass an assignment there:
  // `gl_FragData[0] = vec4(1)` makes the shader write both colour outputs.
  const auto shows = [](std::string_view declarations, std::string_view value) {
    return Concat(declarations, "void main() { gl_FragColor = vec4(", value, "); }");
  };
  const auto places = [](std::string_view declarations, std::string_view value) {
    return Concat(declarations, "void main() { gl_Position = vec4(", value, "); }");
  };
  // The fetch hardware gives only the corners of the patch.
  const auto fetches = [](std::string_view index) {
    // The extension directive has to stand on a line of its own before any declaration, hence the
    // line break after it.
    return Concat("#extension GL_QELX_vertex_shader_tessellator : require\n uniform __samplerVertexQELX s;",
                  "uniform int i; void main() { gl_Position = vertexFetchQELX(s, ", index, "); }");
  };
  constexpr std::string_view kOnlyCorners = "Compiler error: vertexFetchQELX reads a vertex only by a component";
  // `text` may be just a part of the message, which lets a case leave out whatever follows the
  // part that matters.
  const struct {
    Sources vertex, fragment;
    std::string_view text;
  } kCases[] = {
      {{"void f() {}"}, {}, "There was no main in the program.\n"},
      // With the tessellator's extension the front end lets attributes be written; the code cannot write them.
      {{places("attribute float a;", "a = 1.0")}, {}, "Compiler error: You can read but not modify attributes.\n"},
      {{places("", "gl_Vertex = vec4(1.0)")}, {}, "Compiler error: You can read but not modify attributes.\n"},
      {{empty, empty}, {}, "function main( defined twice.\n"},
      {{"void f(); void main() { f(); }"}, {}, "Function f( is not implemented.\n"},
      {{"void g(); void f() { g(); } void g() { f(); } void main() { f(); }"}, {}, "Function f( called recursively.\n"},
      {{places("uniform int u;", "u")},
       {shows("uniform float u;", "u")},
       "u is defined with 2 different types in vertex and fragment shaders.\nShader uniform"},
      {{places("uniform int u = 1;", "u")},
       {shows("uniform int u = 2;", "u")},
       "Symbol u is defined with different initializers.\n"},
      {{"int x = 1;", places("float x;", "x")}, {}, "VEKSymbol x is defined with at least 2 different types.\n"},
      {{empty},
       {shows("varying float x;", "x")},
       "Varying x read in fragment shader, but not written to in vertex shader.\n"},
      {{"void main() { gl_TexCoord[0] = vec4(1); }"},
       {shows("", "gl_TexCoord[1]")},
       "Varying gl_TexCoord[1] read in fragment shader"},
      {{places("invariant varying float x;", "x = 1.0")},
       {shows("varying float x;", "x")},
       "is invariant in vertex shader"},
      {{}, {shows("", "gl_FragData[0] = vec4(1)")}, "Shader wrote to 'gl_FragColor' and 'gl_FragData'"},
      {{},
       {shows("uniform sampler1D s[17];", "texture1D(s[16], 0.0)")},
       "Link error: Active samplers exceed the allowable limits.\n"},
      {{},
       {shows("uniform sampler1D s[2]; uniform int i;", "texture1D(s[i], 0.0)")},
       "Compiler error: Sampler array indexes"},
      {{}, {shows("uniform int i;", "gl_TexCoord[i]")}, "Compiler error: unexpected operator\n"},
      {{fetches("i")}, {}, kOnlyCorners},
      {{fetches("2")}, {}, kOnlyCorners},
      {{fetches("gl_VertexIndex.y + 1")}, {}, kOnlyCorners},
      {{fetches("ivec3(i).y")}, {}, kOnlyCorners},
      {{doubling + "void main() { f40(); }"}, {}, "The program is too large."},
      {{chain + "void main() { f2000(); }"}, {}, "The program is too large."},
      {{chain + "void main() { f500(); }"}, {}, "The program is too large."},
  };
  for (const auto& c : kCases) {
    // Built for the default target and never run. Compile and link messages share one log, so a
    // case need not say which step refuses it.
    const Program program(c.vertex, c.fragment);
    EXPECT_FALSE(program.linked) << c.text;
    EXPECT_NE(program.log.text().find(c.text), std::string::npos) << c.text << " is not in: " << program.log.text();
  }
}

}  // namespace
}  // namespace vek::glsl
