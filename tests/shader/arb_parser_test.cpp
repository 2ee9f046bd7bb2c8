/*
 * Runs small ARB assembly texts through the parser and the IL emitter, and compares messages,
 * error positions, limit counts, state entries, disassembled IL and attribute locations with
 * tables of expected results. A test body lacks the header, which a helper puts in front according
 * to the stage; the parse result then goes to the emitter of its own stage. Positions and line
 * numbers count from the start of the completed text. The last test damages the two sample
 * programs at random and accepts either a parse failure or valid IL.
 */
#include <gtest/gtest.h>

#include <random>

#include "il/disassemble.h"
#include "il/validate.h"
#include "shader/arb/emit_il.h"
#include "shader/arb/input_locations.h"
#include "shader/test_limits.h"

namespace vek {

using shader::ArbParseResult;

namespace {

using test::kRoomyLimits;

constexpr il::Stage kVp = il::Stage::Vertex;
constexpr il::Stage kFp = il::Stage::Fragment;

// Adds no END, so that a caller can test what a missing or early one does. The header is 10
// characters long, which shifts every position in the body by 10.
std::string WithHeader(il::Stage stage, std::string_view body) {
  return (stage == kVp ? "!!ARBvp1.0" : "!!ARBfp1.0") + std::string(body);
}

// END is joined on without a space, so the body has to finish with a separator such as a semicolon
// or a newline. Otherwise the last word would run into it.
ArbParseResult Parse(il::Stage stage, std::string_view body, const shader::ProgramLimitsRecord& limits = kRoomyLimits) {
  return shader::ParseArbProgram(stage, WithHeader(stage, body) + "END", limits, true);
}

// Expects a successful parse. A vertex program first needs locations for its inputs, here out of
// 32 and with a default compile record; value() throws if they do not fit.
il::Program Emit(const ArbParseResult& result) {
  return result.stage == kFp ? shader::EmitArbFragmentIl(result)
                             : shader::EmitArbVertexIl(result, shader::MapVertexInputs(result, {}, 32).value());
}

TEST(ArbParser, ReportsTheFirstErrorWithItsPlace) {
  // A caret marks the position.
  const struct {
    il::Stage stage;
    const char* body;
    const char* message;
  } kCases[] = {
      {kFp, "\r\nTEMP a;\r#c\n^FOO a; ? END", "line 4: invalid statement"},
      {kFp, " TEMP a^;\n", "line 1: unexpected token"},
      {kFp, " END #ok\n^MOV", "line 2: unexpected token"},
      {kFp, " OPTION ^ARB_position_invariant;", "line 1: invalid option name"},
      {kFp, " TEMP a^\f", "line 1: invalid character"},
      {kFp, " PARAM a = ^1e+;", "line 1: Invalid scientific notation."},
      {kFp, " PARAM a = ^1.0f;", "line 1: invalid suffix on number"},
      {kFp, " TEMP color, ^texture;", "line 1: reserved variable name"},
      {kVp, " TEMP texture, KIL; ALIAS ^KIL = texture;", "line 1: redeclared variable name"},
      {kFp, " ALIAS a = ^a;", "line 1: undefined variable binding in alias"},
      {kFp, " TEMP ^MOV;", "line 1: internal error"},
      {kFp, " TEMP a; MOV a.^zx, a;", "line 1: invalid writemask order"},
      {kFp, " TEMP a; MOV a.^xg, a;", "line 1: invalid writemask components"},
      {kVp, " TEMP a; MOV a, a.^r;", "line 1: invalid component"},
      {kFp, " TEMP a; MOV a, a.^xy;", "line 1: invalid swizzle suffix"},
      {kFp, " TEMP a; RCP a, a^;", "line 1: unexpected token"},
      {kFp, " TEMP a; SWZ a, a, x, 0, ^g, 1;", "line 1: invalid extended swizzle selector"},
      {kFp, " TEMP a; MOV a, -^-1;", "line 1: consecutive sign operators"},
      {kFp, " PARAM p = 1; MOV ^p, p;", "line 1: invalid destination register type"},
      {kFp, " OUTPUT o = result.color; MOV o, ^o;", "line 1: invalid source register type"},
      {kFp, " PARAM p[^0] = {1};", "line 1: invalid parameter array size"},
      {kFp, " PARAM p[2] = {1, 2, 3^};", "line 1: too many array initializers"},
      {kFp, " PARAM p[3] = {1, 2}^;", "line 1: array size and binding count mismatch"},
      {kFp, " PARAM p[] = {1, 2}; KIL p[^2];", "line 1: invalid array index"},
      {kFp, " PARAM p[] = {program.env[3..^2]};", "line 1: invalid program parameter range"},
      {kFp, " PARAM p[] = {program.local[3..^256]};", "line 1: invalid program local parameter number"},
      {kFp, " PARAM p = state.matrix.mvp.row[0^..3];", "line 1: unexpected token"},
      {kFp, " PARAM p = state.matrix.mvp^;", "line 1: missing matrix row selector"},
      {kFp, " KIL state.matrix.modelview[^4].row[0];", "line 1: invalid modelview matrix number"},
      {kFp, " KIL state.matrix.palette[^0].row[0];", "line 1: invalid palette matrix number"},
      {kFp, " KIL state.^tesk.fog;", "line 1: invalid state binding"},
      {kFp, " MOV result.color^[1], 0;", "line 1: unexpected token"},
      {kFp, " OPTION VEK_draw_buffers; MOV result.color[^4], 0;", "line 1: invalid output color"},
      {kFp, " TEX result.color, 0, texture, ^SHADOW2D;", "line 1: invalid texture target"},
      {kFp, " OPTION ARB_fog_exp; OPTION ARB_fog_linear;\n^END\n\n", "line 3: more than one fog option"},
      {kFp, " TEMP a; TEX a, 0, texture, 2D; TEX a, 0, texture[0], CUBE; ^END",
       "line 1: multiple targets on texture context"},
      {kFp, " TEMP a; TEX a, 0, texture[9], 2D; BUF a, 0, buffer[1]; ^END",
       "line 1: multiple targets on buffer context"},
      {kVp, " ATTRIB a = vertex.attrib[^16];",
       "line 1: invalid vertex attrib number 16.  Must be in the range 0 to 15\n"},
      {kVp, " ATTRIB a = vertex.attrib[^4000000000];",
       "line 1: invalid vertex attrib number 4000000000.  Must be in the range 0 to 15\n"},
      {kVp, " ATTRIB a = vertex.attrib[^99999999999];",
       "line 1: invalid vertex attrib number 99999999999.  Must be in the range 0 to 15\n"},
      {kVp, " OPTION ARB_position_invariant; MOV result.^position, 0;",
       "line 1: result.position bound when ARB_position_invariant is specified"},
      {kVp, " TEMP a; ARL ^a.x, a.x;", "line 1: invalid destination register type.  Expected address register."},
      {kVp, " TEMP a; PARAM p[] = {1}; MOV a, p[^a.x];", "line 1: invalid array addressing"},
      {kVp, " ADDRESS a; PARAM p[] = {1}; MOV result.color, p[a.x + ^70000];", "line 1: invalid relative offset"},
      {kVp, " ADDRESS a; PARAM p[] = {state.fog.color, state.fog.color}; MOV result.color, p[a.x]; ^END",
       "line 1: multiple bindings of the same state in a relative addressed array"},
  };
  for (const auto& c : kCases) {
    std::string text = WithHeader(c.stage, c.body);
    // The caret is looked up after the header was added and is then erased, so its index is the
    // expected position in the text that the parser sees. For " TEMP a^;" that is 10 + 7 = 17.
    const size_t caret = text.find('^');
    const ArbParseResult result = shader::ParseArbProgram(c.stage, text.erase(caret, 1), kRoomyLimits, false);
    EXPECT_EQ(result.message, c.message) << c.body;
    EXPECT_EQ(result.errorPosition, static_cast<int>(caret)) << c.body;
  }
  // A header of the wrong stage is reported at its first differing character: "!!ARB" takes
  // positions 0 to 4, and the v stands at 5.
  EXPECT_EQ(ParseArbProgram(kFp, "!!ARBvp1.0 END", kRoomyLimits, false).errorPosition, 5);
  EXPECT_EQ(ParseArbProgram(kFp, "", kRoomyLimits, false).message, "line 1: invalid header");
}

// Every case passes with its limit set to the needed count and fails with one less. The counts
// show what is shared or added: two equal constants take one place, the fog option costs one
// temporary and two parameters, and a matrix row costs four parameters, which with a literal makes
// 5. In the texture case the second TEX reads a, written by the first, and the third writes b,
// which the ADD has read, so there are 3 indirections.
TEST(ArbParser, EachLimitAdmitsExactlyItsCount) {
  using Limits = shader::ProgramLimitsRecord;
  const struct {
    il::Stage stage;
    const char* body;
    // A pointer to member, so that one loop can tighten a different limit for each case.
    shader::ProgramLimit Limits::*limit;
    int needed;
    const char* message;
  } kCases[] = {
      {kFp, " TEMP a, b;", &Limits::temporaries, 2, "too many temporaries"},
      {kFp, " OPTION ARB_fog_exp; TEMP a, b;", &Limits::temporaries, 3, "too many temporaries"},
      {kFp, " KIL 1; KIL 1; KIL 2;", &Limits::parameters, 2, "too many constants"},
      {kFp, " OPTION ARB_fog_exp; KIL program.env[1]; KIL program.env[1];", &Limits::parameters, 3,
       "too many program parameters"},
      {kVp, " PARAM p = state.matrix.mvp.row[2]; PARAM q = 1;", &Limits::parameters, 5, "too many program parameters"},
      {kFp, " KIL fragment.color; KIL fragment.color.secondary; KIL fragment.color.primary;", &Limits::attributes, 2,
       "too many fragment attributes"},
      {kVp, " ATTRIB a = vertex.normal; ATTRIB b = vertex.attrib[3];", &Limits::attributes, 2,
       "too many vertex attributes"},
      {kVp, " ADDRESS a, b;", &Limits::addressRegisters, 2, "too many address registers"},
      {kFp,
       " TEMP a, b; TEX a, fragment.texcoord, texture, 2D; TEX b, a, texture, 2D; ADD a, b, b; TEX b, 0, texture, 2D;",
       &Limits::textureIndirections, 3, "too many indirections"},
  };
  for (const auto& c : kCases) {
    // A fresh copy for every case, so that a lowered limit does not carry over to the next one and
    // cause its error there.
    Limits limits = kRoomyLimits;
    (limits.*c.limit).accepted = c.needed;
    // An empty message is stricter than ok(), since a warning would also fill it.
    EXPECT_EQ(Parse(c.stage, c.body, limits).message, "") << c.body;
    --(limits.*c.limit).accepted;
    EXPECT_EQ(Parse(c.stage, c.body, limits).message, std::string("line 1: ") + c.message) << c.body;
  }
}

// The matrix cases follow 16 * matrix + 4 * modifier + row, with the modifiers in the order none,
// transpose, inverse transpose, inverse. So mvp.invtrans.row[1] is 0 + 8 + 1 = 9, and
// modelview[3].inverse.row[2] is 5 * 16 + 12 + 2 = 94. Changing the order of the entries moves
// these numbers.
TEST(ArbParser, StateBindingsNameTheirTrackedEntries) {
  const struct {
    il::Stage stage;
    const char* item;
    uint32_t entry;
  } kCases[] = {
      {kVp, "matrix.mvp.invtrans.row[1]", 9},
      {kFp, "matrix.modelview[3].inverse.row[2]", 94},
      {kVp, "matrix.texture[1].transpose", 116},
      {kFp, "matrix.program[31].row[3]", 723},
      {kFp, "depth.range", 752},
      {kVp, "depth.range", 752},
      {kFp, "tesk.position.offset", 755},
      {kVp, "clip[5].plane", 761},
      {kVp, "point.attenuation", 763},
      {kVp, "material.back.diffuse", 772},
      {kFp, "material.emission", 764},
      {kVp, "light[1].spot.direction", 787},
      {kVp, "light[7].attenuation", 831},
      {kVp, "texgen[2].object.r", 875},
      {kFp, "tesk.texenv[1].scale", 900},
      {kFp, "fog.params", 930},
      {kVp, "tesk.fog", 931},
      {kVp, "lightmodel.back.scenecolor", 1038},
      {kVp, "tesk.light[2].modelview.half", 1073},
      {kFp, "light[1].half", 1064},
      {kVp, "lightprod[1].back.specular", 1090},
  };
  for (const auto& c : kCases) {
    // The array form also accepts a whole matrix such as texture[1].transpose, which a plain PARAM
    // refuses for want of a row. The first element is then the matrix's first row, and its index
    // lies 256 above the tracked entry.
    const auto result = Parse(c.stage, std::string(" PARAM p[] = {state.") + c.item + "};");
    ASSERT_EQ(result.message, "") << c.item;
    EXPECT_EQ(result.parameters[0].index, 256 + c.entry) << c.item;
  }
}

// A vector of two values gets 0 and 1 for the missing z and w. The parse still succeeds although
// the message is not empty, so success has to be asked of ok() and not read from the message.
TEST(ArbParser, ShortVectorsAreCompletedWithAWarning) {
  const auto result = Parse(kFp, "PARAM p = {-1., .5e1};\n");
  EXPECT_TRUE(result.ok());
  EXPECT_TRUE(result.message.starts_with("line 1: warning: <paramConstVector>"));
  EXPECT_EQ(result.parameters[0].value, (Vec4{-1, 5, 0, 1}));
}

// Shared with the test of damaged texts, so it packs many features into a few statements. u is an
// alias of t, and writes to either must land in the same register.
const char kFragmentProgram[] =
    " OPTION ARB_fragment_program_shadow; TEMP t; ALIAS u = t; SWZ t, fragment.fogcoord, y, -1, w, -x;"
    "SIN_SAT u.x, -t.y; TXP t, -fragment.texcoord[2], texture[1], SHADOWRECT; TXL t, t.wzyx, texture, 3D;"
    "TMS t, t, texture[2], t.w; DP3 result.depth, t, 2;";
const char kVertexProgram[] =
    " OPTION ARB_position_invariant; ADDRESS a; PARAM one = 1; PARAM p[] = {1, 1, program.local[4..5]};"
    "ARL a.x, vertex.attrib[1].y; DPH result.color.back.secondary.xz, -p[a.x - 3], one;"
    "RSQ result.fogcoord, -vertex.color.w;";

// The first mov shows how constant parts fold: a fog coordinate is (f, 0, 0, 1), so the selectors
// y, -1, w, -x become 0, -1, 1, -x. A negated texture coordinate is copied to r2 before the sample
// reads it. The depth result is computed in the z of r1 and then moved, saturated, to depth0.x.
TEST(ArbEmitter, WritesTheIlOfAFragmentProgram) {
  EXPECT_EQ(Disassemble(Emit(Parse(kFp, kFragmentProgram))), R"(fragment
dclinput(0x1ff) pricolor0
dclinput(0x1ff) fog0
dclinput(0x1ff) texcoord2
dclres(0xb00)
dclres(0x1201)
dclres(0xd02)
def c0, 2, 2, 2, 2
mov r0, fog0.0-11-x
reduce_pi r2, -r0.yyyy
sin r0.x___:sat, r2
mov r2, -texcoord2
sample(0x401) r0, r2:divw
sample_lb(0x200) r0, r0.wzyx, r0.xxxx
mov r2.xy__, r0
mov r2.__z_, r0.wwww
sample_ms(0x2) r0, r2
dp3 r1.__z_, r0, c0
mov depth0.x___:sat, r1.zzzz
)");
}

// The array is read through a0, so its elements stay consecutive: its two equal literals keep c0
// and c1 of their own, which leaves c4 to c7 for the matrix rows. DPH becomes a dp4 whose first
// operand has 1 for w. Position invariance appends the four dp4 that write pos0, and RSQ drops the
// minus because it takes the absolute value.
TEST(ArbEmitter, WritesTheIlOfAVertexProgram) {
  EXPECT_EQ(Disassemble(Emit(Parse(kVp, kVertexProgram))), R"(vertex
dclv v0
dclv(0x1) v1
dclv(0x2) v2
def c0, 1, 1, 1, 1
def c1, 1, 1, 1, 1
mova a0.x___, v0.yyyy
dp4 seccolor1.x_z_, c[a0.x-3].-x-y-z1, c0
rsq fog0, v1.wwww:abs
dp4 pos0.x___, v2, c4
dp4 pos0._y__, v2, c5
dp4 pos0.__z_, v2, c6
dp4 pos0.___w, v2, c7
)");
}

// Five locations are handed out from 0 to 4 without a repeat, and the generic attribute 1 keeps
// its number. The fixed assignment may leave gaps and goes up to 12.
TEST(ArbEmitter, ConventionalAttributesTakeTheFreeLocations) {
  const auto program = Parse(kVp, " TEMP t; ADD t, vertex.color, vertex.attrib[1]; MOV t, vertex.texcoord[2];");
  shader::ProgramCompileRecord record;
  record.vertexFog.emplace();
  EXPECT_EQ(MapVertexInputs(program, record, 16)->locations, (std::vector{2, 1, 3, 0, 4}));
  // With room for four, the program's own inputs still fit and the fog coordinate that the record
  // asks for goes without a place. With three the mapping as a whole fails.
  EXPECT_EQ(MapVertexInputs(program, record, 4)->fogCoordinate, std::nullopt);
  EXPECT_FALSE(MapVertexInputs(program, record, 3));
  record.fixedInputAssignment = true;
  EXPECT_EQ(MapVertexInputs(program, record, 16)->locations, (std::vector{2, 1, 5, 0, 12}));
}

// The fixed seed makes a failing round repeatable. The stage alternates by 2 and the kind of
// damage by 3, so both programs meet all three kinds.
TEST(ArbEmitter, DamagedTextsFailOrGiveValidIl) {
  std::mt19937 random(1);
  for (int round = 0; round < 4000; ++round) {
    const il::Stage stage = round % 2 ? kVp : kFp;
    std::string body = stage == kVp ? kVertexProgram : kFragmentProgram;
    const size_t place = random() % body.size();
    if (round % 3 == 0) {
      // Removes 0 to 39 characters; near the end erase stops at the last one.
      body.erase(place, random() % 40);
    } else {
      // Either a character from the same program, which tends to stay close to the grammar, or an
      // arbitrary byte.
      body[place] = round % 3 == 1 ? body[random() % body.size()] : static_cast<char>(random());
    }
    const auto result = Parse(stage, body);
    std::string error;
    // The first half of the condition keeps Emit from running on a failed parse.
    ASSERT_TRUE(!result.ok() || Validate(Emit(result), &error)) << body << '\n' << error;
  }
}

}  // namespace
}  // namespace vek
