#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/text.h"
#include "sc/checked_compiler.h"
#include "sc/opt/vn/division_rules.h"
#include "sc/opt/vn/sign_tables.h"
#include "support/il_text.h"

namespace vek::test {
namespace {

using sc::Option;

/// One rule at work: the program keeps its outputs, the IR after SSA construction shows what the rule made, and once
/// dead code has gone the IR lacks what it replaced.
struct RuleCase {
  const char* what;
  std::string body;
  /// Text that the IR after SSA construction holds, and text that the final IR must not hold.
  std::string_view present;
  std::string_view absent;
  bool relaxed = false;
  std::initializer_list<Option> suppressed = {};
  std::initializer_list<RequestFlag> flags = {};
};

void CheckRules(std::span<const RuleCase> cases) {
  for (const RuleCase& c : cases) {
    CheckedCompiler compiler;
    ShaderCompilerSetOption(compiler.flags, RequestFlag::RelaxedFloat, c.relaxed);
    compiler.context.suppressedOptions = c.suppressed;
    for (RequestFlag flag : c.flags) ShaderCompilerSetOption(compiler.flags, flag, true);
    const il::Program program = AssembleIl("fragment; dclinput(0xff) texcoord0; dclinput(0xff) texcoord1;" + c.body);
    ASSERT_TRUE(compiler.check({program,
                                {{1, 2, 3, 4}, {0.5f, -1, 2, 0.25f}, {-3, 0, 7, 1e9f}},
                                {{il::RegisterType::TexCoord, 0}, {il::RegisterType::TexCoord, 1}},
                                {{il::RegisterType::PColor}}}))
        << c.what;
    const std::string& ir = compiler.ssaGraph;
    EXPECT_TRUE(c.present.empty() || ir.find(c.present) != std::string::npos) << c.what << "\n" << ir;
    EXPECT_TRUE(c.absent.empty() || compiler.lastGraph.find(c.absent) == std::string::npos) << c.what << "\n"
                                                                                            << compiler.lastGraph;
  }
}

TEST(ValueRules, ProductsBecomeMovesConstantsAndShifts) {
  const std::string k =
      "def c3, 0, 0, 0, 0; def c4, 1, 1, 1, 1; def c5, -1, -1, -1, -1; def c6, 4, 4, 4, 4;"
      "def c7, -0.5, -0.5, -0.5, -0.5; def c8, 0, 0, 1, 0; def c9, 2, 2, 2, 2; def c10, 0, 0, 2, 0;";
  const RuleCase kCases[] = {
      {"times zero", k + "mul r0, texcoord0, c3; add pcolor0, r0, texcoord1", "", "MUL_V"},
      {"times one", k + "mul r0, texcoord0, c4; add pcolor0, r0, texcoord1", "", "MUL_V", true},
      // The vector unit's product of -0 and 1 is +0: where signed zeros count it stays.
      {"times one with signed zeros kept", k + "mul r0, texcoord0, c4; add pcolor0, r0, texcoord1", "MUL_V", ""},
      {"times minus one of a negated source", k + "mul r0, -texcoord0, c5; add pcolor0, r0, texcoord1", "", "MUL_V",
       true},
      {"times four", k + "mul r0, texcoord0, c6; add pcolor0, r0, texcoord1", "MOV_V_shift2 %6", "MUL_V", true},
      {"times -0.5", k + "mul r0, texcoord0, c7; add pcolor0, r0, texcoord1", "MOV_V_shift-1 -%6", "MUL_V", true},
      {"without normalised adds",
       k + "mul r0, texcoord0, c6; add pcolor0, r0, texcoord1",
       "MUL_V",
       "",
       true,
       {Option::NormaliseAdds}},
      {"a multiply-add by one", k + "mad r0, texcoord0, c4, texcoord1; mov pcolor0, r0", "ADD_V", "MULADD_V", true},
      {"a multiply-add of zero", k + "mad r0, texcoord0, c3, texcoord1; mov pcolor0, r0", "", "MULADD_V", true},
      {"a unit dot product", k + "dp4 r0, texcoord0, c8; add pcolor0, r0, texcoord1", "", "DOT4_V", true},
      {"a scaled unit dot product", k + "dp3 r0, texcoord0, c10; add pcolor0, r0, texcoord1", "MOV_V_shift1 %6.zzzz",
       "DOT3_V", true},
      {"a dot product with a scale", k + "dp4 r0, texcoord0, c9; add pcolor0, r0, texcoord1", "DOT4_V_shift1", "",
       true},
      // A sum of squares is never -0, so a w of +0 in both goes also where signed zeros count; in one alone it stays.
      {"a squared length with signed zeros kept",
       k + "mov r1.xyz, texcoord0; mov r1.w, c3.x; dp4 r0, r1, r1; add pcolor0, r0, texcoord1", "DOT3_V", "DOT4_V"},
      {"a dot product with signed zeros kept",
       k + "mov r1.xyz, texcoord0; mov r1.w, c3.x; dp4 r0, r1, texcoord1; add pcolor0, r0, texcoord1", "DOT4_V", ""},
      {"the same when floats are relaxed",
       k + "mov r1.xyz, texcoord0; mov r1.w, c3.x; dp4 r0, r1, texcoord1; add pcolor0, r0, texcoord1", "DOT3_V",
       "DOT4_V", true},
      // A control on the instruction asks for IEEE's products, in which 0 times an infinity is NaN: a quotient's too.
      // The control of a normalisation speaks of a zero length alone, and its scaling multiply stays plain.
      {"an IEEE product by zero", k + "mul(1) r0, texcoord0, c3; add pcolor0, r0, texcoord1", "MUL_IEEE", ""},
      {"the same when floats are relaxed", k + "mul(1) r0, texcoord0, c3; add pcolor0, r0, texcoord1", "", "MUL", true},
      {"a quotient that says what a divisor of zero gives", "div(2) r0, texcoord0, texcoord1; mov pcolor0, r0",
       "MUL_IEEE", ""},
      {"a normalisation that says what a length of zero gives", "nrm(2) r0, texcoord0; mov pcolor0, r0", "MUL_V",
       "MUL_IEEE"},
  };
  CheckRules(kCases);
}

TEST(ValueRules, SignsDecideMaximaMinimaAndSelects) {
  const std::string k =
      "def c3, 0, 0, 0, 0; def c4, -2, -2, -2, -2; def c5, -3, -3, -3, -3; def c6, 0.5, 0.5, 0.5, 0.5;";
  const RuleCase kCases[] = {
      // max(|x|, 0) is not negative, so max(that, -2) is that. Of an x of unknown sign the maximum with 0 is not known
      // to be anything: NaN is of no class.
      {"a maximum of what is not negative", k + "max r1, texcoord0:abs, c3; max r0, r1, c4; add pcolor0, r0, texcoord1",
       "", "MAX_V %8"},
      {"its minimum", k + "max r1, texcoord0:abs, c3; min r0, r1, c4; add pcolor0, r0, r1", "", "MIN_V"},
      {"a maximum of a value with itself", "max r0, texcoord0, texcoord0; add pcolor0, r0, texcoord1", "", "MAX_V"},
      {"max(x, -x)", "max r0, texcoord0, -texcoord0; add pcolor0, r0, texcoord1", "MOV_V |%6|", "MAX_V"},
      {"min(x, -x)", "min r0, texcoord0, -texcoord0; add pcolor0, r0, texcoord1", "MOV_V -|%6|", "MIN_V"},
      {"max(c, -c) of a negative constant", k + "max r0, c5, -c5; mul pcolor0, r0, texcoord1", "", "MAX_V"},
      {"a select on what is positive",
       k + "max r1, texcoord0:abs, c6; cmp r0, r1, texcoord1, texcoord0;"
           "add pcolor0, r0, texcoord1",
       "", "CND"},
      {"a select on an unknown value", "cmp r0, texcoord0, texcoord1, -texcoord1; add pcolor0, r0, texcoord1", "CND",
       ""},
      {"a select of two equal arms", "cmp r0, texcoord0, texcoord1, texcoord1; add pcolor0, r0, texcoord0", "",
       "CNDGE_V"},
  };
  CheckRules(kCases);
}

TEST(ValueRules, ComparesThatTheNumbersDecideAreSettled) {
  const std::string arms = "mov r0, texcoord0; else; mov r0, texcoord1; endif; mov pcolor0, r0";
  const std::string k = "def c3, 0, 0, 0, 0; defliteral l0, 3, 5, 0, 0;";
  const RuleCase kCases[] = {
      // Only integers: a float NaN is not equal to itself.
      {"x against itself", k + "ftoi r1, texcoord0; ieq r2, r1, r1; itof r0, r2; add pcolor0, r0, texcoord1", "",
       "SETEi"},
      {"a float against itself with signed zeros kept",
       "eq r2, texcoord0, texcoord0; itof r0, r2; add pcolor0, r0, texcoord1", "SETE", ""},
      {"a float against itself", "eq r2, texcoord0, texcoord0; itof r0, r2; add pcolor0, r0, texcoord1", "", "SETE",
       true},
      {"a set on signs", k + "max r1, texcoord0:abs, c3; ge r2, r1, c3; itof r0, r2; add pcolor0, r0, texcoord1", "",
       "SETGE", true},
      {"an if on a value against itself", "ifc(ge) texcoord0.x, texcoord0.x;" + arms, "IF_HEADER", "", false},
      {"the same when floats are relaxed", "ifc(ge) texcoord0.x, texcoord0.x;" + arms, "", "IF_HEADER", true},
      // The test is a float compare of the two, which waits for relaxed floats.
      {"an if on a sign", k + "max r1, texcoord0:abs, c3; ifc(ge) r1.x, c3.x;" + arms, "", "IF_HEADER", true},
      {"the same without folding ifs",
       k + "max r1, texcoord0:abs, c3; ifc(ge) r1.x, c3.x;" + arms,
       "IF_HEADER",
       "",
       true,
       {Option::FoldConstantIfs}},
      // The arm that goes leaves the loop, so the one that stays holds the footer; what follows is walked once, and
      // the sum that a zero channel splits keeps the copy that it reads.
      {"an if whose other arm breaks",
       k + "def c7, 0, 1, 2, 3; def i0, 3, 0, 1, 0; mov r0, c3; loop i0; add r0, r0, texcoord0;"
           "ifc(ge) texcoord0.x, texcoord0.x; mov r2, r0; else; break; endif; add r0, r2, c7; endloop; mov pcolor0, r0",
       "", "IF_HEADER", true},
  };
  CheckRules(kCases);
}

TEST(ValueRules, SumsWithZeroOrThemselves) {
  const std::string k = "def c3, 0, 0, 0, 0; def c4, -0.0, -0.0, -0.0, -0.0; defliteral l0, 0, 0, 0, 0;";
  const RuleCase kCases[] = {
      {"x + (-0)", k + "add r0, texcoord0, c4; mul pcolor0, r0, texcoord1", "", "ADD_V"},
      // x + (+0) turns -0 into +0.
      {"x + (+0) with signed zeros kept", k + "add r0, texcoord0, c3; mul pcolor0, r0, texcoord1", "ADD_V", ""},
      {"x + (+0)", k + "add r0, texcoord0, c3; mul pcolor0, r0, texcoord1", "", "ADD_V", true},
      {"x + x", "add r0, texcoord0, texcoord0; mul pcolor0, r0, texcoord1", "MOV_V_shift1", "ADD_V"},
      {"x + (-x)", "add r0, texcoord0, -texcoord0; mul pcolor0, r0, texcoord1", "", "ADD_V", true},
      {"x + (-x) with infinities kept", "add r0, texcoord0, -texcoord0; mul pcolor0, r0, texcoord1", "ADD_V", ""},
      {"an integer sum with 0", k + "ftoi r1, texcoord0; iadd r2, r1, l0.x; itof r0, r2; add pcolor0, r0, texcoord1",
       "", "ADDi"},
      {"an or with 0", k + "ftoi r1, texcoord0; ior r2, l0.x, r1; itof r0, r2; add pcolor0, r0, texcoord1", "", "ORi"},
  };
  CheckRules(kCases);
}

TEST(ValueRules, TheMagicNumbersOfDivisionByAConstant) {
  struct Case {
    uint32_t divisor;
    int bits;
    bool powerOfTwo;
    uint64_t multiplier;
    int shift;
  };
  constexpr Case kCases[] = {
      {8, 32, true, 0, 0},           {3, 32, false, 0xaaaaaaab, 1},  {7, 32, false, 0x124924925, 3},
      {7, 31, false, 0x92492493, 2}, {10, 32, false, 0xcccccccd, 3},
  };
  for (const Case& c : kCases) {
    const sc::DivisionMagic magic = sc::ComputeDivisionMagic(c.divisor, c.bits);
    EXPECT_EQ(magic.powerOfTwo, c.powerOfTwo) << c.divisor;
    if (c.powerOfTwo) continue;
    EXPECT_EQ(magic.multiplier, c.multiplier) << c.divisor;
    EXPECT_EQ(magic.shift, c.shift) << c.divisor;
    // The multiplier gives every quotient of the values it was made for.
    for (uint64_t n : {uint64_t{0}, uint64_t{1}, uint64_t{c.divisor} - 1, uint64_t{c.divisor}, uint64_t{12345678},
                       (uint64_t{1} << c.bits) - 1}) {
      const uint64_t product = (n * (magic.multiplier & 0xffffffff)) >> 32;
      const uint64_t quotient = magic.multiplier > (uint64_t{1} << 32)
                                    ? (((n - product) >> 1) + product) >> (magic.log - 1)
                                    : product >> magic.shift;
      EXPECT_EQ(quotient, n / c.divisor) << c.divisor << " " << n;
    }
  }
}

TEST(ValueRules, DivisionsByConstantsBecomeShiftsAndMultiplies) {
  // Negative integers read as large unsigned ones.
  const std::string n = "def c3, 1e9, -3e8, 7e5, 12345; mul r1, texcoord0, c3; ftoi r1, r1;";
  const std::string out = "utof r0, r2; utof r3, r4; add pcolor0, r0, r3";
  const auto divide = [&](int d) {
    return n + Format("defliteral l0, %d, %d, 0, 0; udiv r2, r1, l0.x; umod r4, r1, l0.x;", d, d) + out;
  };
  const RuleCase kCases[] = {
      {"by 8", divide(8), "ANDi", "MULHI_UINT"},
      // The multipliers 0xaaaaaaab, 0x24924925 (of 33 bits: with a sum behind it) and 0x92492493 (of 7 over 31 bits).
      {"by 3", divide(3), "(-1431655765i", "RECIP_UINT"},
      {"by 7", divide(7), "(613566757i", "RECIP_UINT"},
      {"by 14", divide(14), "(-1840700269i", "RECIP_UINT"},
      {"by 0", divide(0), "", "RECIP_UINT"},
      {"by 1", divide(1), "", "RECIP_UINT"},
      {"by an unknown divisor", n + "ftoi r5, texcoord1; udiv r2, r1, r5; umod r4, r1, r5;" + out, "RECIP_UINT",
       "UDIV"},
      {"without division by constants", divide(7), "RECIP_UINT", "UDIV", false, {Option::DivideByConstants}},
      {"by a divisor of each channel", n + "defliteral l0, 3, 5, 3, 5; udiv r2, r1, l0; umod r4, r1, l0;" + out, "",
       "RECIP_UINT"},
  };
  CheckRules(kCases);
}

TEST(ValueRules, DotProductsBecomeChainsOfProducts) {
  const RuleCase kCases[] = {
      // Only the last of the chain writes the destination, with the clamp.
      {"dp3 with a clamp",
       "dp3 r0:sat, texcoord0, -texcoord1; add pcolor0, r0, texcoord1",
       "MULADD_V_sat",
       "DOT3",
       false,
       {},
       {RequestFlag::ExpandDotProducts}},
      {"dp4",
       "dp4 r0.xy, texcoord0.wzyx, texcoord1; mov r0.zw, texcoord0; add pcolor0, r0, texcoord1",
       "MUL_V ",
       "DOT4",
       false,
       {},
       {RequestFlag::ExpandDotProducts}},
      {"dp2add",
       "dp2add r0, texcoord0, texcoord1, texcoord0.w; add pcolor0, r0, texcoord1",
       "MULADD_V",
       "DOT2ADD",
       false,
       {},
       {RequestFlag::ExpandDotProducts}},
      {"without the request", "dp3 r0, texcoord0, texcoord1; add pcolor0, r0, texcoord1", "DOT3", ""},
  };
  CheckRules(kCases);
}

TEST(ValueRules, LoadsOfWhatAStoreWroteReadTheStoredValue) {
  const std::string array = "dclitemp x0[4]; ftoi r1, texcoord1;";
  const std::string out = "; add pcolor0, r0, texcoord1";
  const RuleCase kCases[] = {
      {"the same element", array + "mov x0[1], texcoord0; mov r0, x0[1].wzyx" + out, "", "= LOAD "},
      {"past a store to another constant element",
       array + "mov x0[1], texcoord0; mov x0[2], texcoord1; mov r0, x0[1]" + out, "", "= LOAD "},
      {"the later of two stores", array + "mov x0[1], texcoord1; mov x0[1].yz, texcoord0; mov r0, x0[1].yzyz" + out, "",
       "= LOAD "},
      // A store through an index that may be the same element, and one of fewer components than are read.
      {"past a store through an unknown index",
       array + "mov x0[1], texcoord0; mov x0[r1.x], texcoord1; mov r0, x0[1]" + out, "= LOAD ", ""},
      {"components from two stores", array + "mov x0[1], texcoord1; mov x0[1].x, texcoord0; mov r0, x0[1]" + out,
       "= LOAD ", ""},
  };
  CheckRules(kCases);
}

TEST(ValueRules, AConstantReadThroughAKnownIndexReadsItsRegister) {
  const auto read = [](const char* index) {
    return Format("def c7, %s, 0, 0, 0; mova a0.x, c7.x; add r0, c[a0.x+1], texcoord0; add pcolor0, r0, c2", index);
  };
  const RuleCase kCases[] = {
      {"index 1 from 1", read("1"), "", "CBI"},
      {"index 1.75, rounded down", read("1.75"), "", "CBI"},
      // A register that the program does not read by itself, and one past the constants.
      {"index 0 from 1", read("0"), "CBI", ""},
      {"index 300", read("300"), "CBI", ""},
      {"without the option", read("1"), "CBI", "", false, {Option::ResolveConstantIndexes}},
  };
  CheckRules(kCases);
}

TEST(ValueRules, SourcesReadEachValueFromOnePlace) {
  const RuleCase kCases[] = {
      {"one value from the first channel that holds it",
       "mul r1.xy, texcoord0.zz, texcoord1.zz; add pcolor0, r1.yyyy, texcoord1", "ADD_V %8.xxxx", ""},
      {"a value read twice from its first place", "mul r1, texcoord0.xyxy, texcoord1.xyxy; add pcolor0, r1, texcoord1",
       "ADD_V %8.xyxy", ""},
      {"a constant read twice", "def c9, 1, 0, 1, 0; add pcolor0, texcoord0, -c9", "-%10.x_x_", ""},
  };
  CheckRules(kCases);
}

TEST(ValueRules, ModifiersThatChangeNothingGo) {
  const std::string k = "def c3, 0.5, 0.5, 0.5, 0.5; def c4, -0.5, -0.5, -0.5, -0.5;";
  const RuleCase kCases[] = {
      // max(|x|, 0.5) is positive; -|x| - 0.5 is negative.
      {"|x| of a positive x", k + "max r1, texcoord0:abs, c3; add pcolor0, r1:abs, texcoord1", "", "|%8|"},
      {"|x| of a negative x", k + "add r1, -texcoord0:abs, c4; add pcolor0, r1:abs, texcoord1", "ADD_V -%", "|%8|"},
      {"|x| of x of unknown sign", "add r1, texcoord0, texcoord1; add pcolor0, r1:abs, texcoord1", "|%8|", ""},
      // Where every channel of r1 holds the same value, a move of r1.x into y reads r1.y.
      {"a move that reads another channel of the same value",
       "mul r1, texcoord0.x, texcoord1.y; mov r2, texcoord1; mov r2.y, r1.x; add pcolor0, r2, texcoord0",
       "MOV_V %8._y__", ""},
      {"a clamp of a negated clamped value", "mov r1:sat, texcoord0; mov r2:sat, -r1; add pcolor0, r2, texcoord1",
       "MOV_V_sat -%8", ""},
  };
  CheckRules(kCases);
}

/// A result that every channel shares, computed again for another channel, is written where the previous value already
/// holds it, and the previous value goes: unless each channel costs an instruction of its own.
TEST(ValueRules, ASharedResultIsAlsoWrittenWhereItIsAlreadyHeld) {
  struct WidenCase {
    const char* what;
    const char* body;
    DeviceClass deviceClass;
    /// Whether the second operation still carries the first as its previous value.
    bool keepsPrevious;
    std::initializer_list<Option> suppressed = {};
  };
  const char* dots = "dp4 r1.x, texcoord0, texcoord1; dp4 r1.y, texcoord0, texcoord1; add pcolor0, r1.xyxy, texcoord1";
  const char* reciprocals = "rcp r1.x, texcoord0.y; rcp r1.y, texcoord0.y; add pcolor0, r1.xyxy, texcoord1";
  const char* wFirst = "rcp r1.w, texcoord0.y; rcp r1.x, texcoord0.y; add pcolor0, r1.xwxw, texcoord1";
  const WidenCase kCases[] = {
      {"a dot product", dots, DeviceClass::Yolt7, false},
      {"a reciprocal in Yolt's scalar slot", reciprocals, DeviceClass::Yolt7, true},
      {"a reciprocal on Vorn", reciprocals, DeviceClass::Vorn2, false},
      {"w held before, under the w split", wFirst, DeviceClass::Vorn2, true},
      {"w held before", wFirst, DeviceClass::Vorn2, false, {Option::SplitAlphaChannel}},
  };
  for (const WidenCase& c : kCases) {
    CheckedCompiler compiler(c.deviceClass);
    compiler.context.suppressedOptions = c.suppressed;
    const il::Program program =
        AssembleIl(std::string("fragment; dclinput(0xff) texcoord0; dclinput(0xff) texcoord1;") + c.body);
    ASSERT_TRUE(compiler.check({program,
                                {},
                                {{il::RegisterType::TexCoord, 0}, {il::RegisterType::TexCoord, 1}},
                                {{il::RegisterType::PColor}}}))
        << c.what;
    // The first operation is %8.
    EXPECT_EQ(CountOf(compiler.ssaGraph, " over %8"), c.keepsPrevious ? 1 : 0) << c.what << "\n" << compiler.ssaGraph;
  }
}

TEST(ValueRules, ConstantSourcesReadLiterals) {
  const std::string k = "def c3, 1, 2, 3, 4; def c4, -5, -6, -7, -8; def c5, 0, 0, 0, 0;";
  const RuleCase kCases[] = {
      // The moves that gathered the constants go.
      {"constants gathered by partial writes", k + "mov r1.x, c3.x; mov r1.y, c4.y; add pcolor0, r1.xyxy, texcoord0",
       "ADD_V %15.yxyx, %6", "MOV_V"},
      {"constants gathered and negated", k + "mov r1.x, c3.x; mov r1.y, c4.y; add pcolor0, -r1.xyxy, texcoord0",
       "ADD_V %15.xyxy, %6", "MOV_V"},
      // max(x, -0) and max(x, +0) differ where signed zeros count.
      {"zero with an absolute value", k + "max pcolor0, texcoord0, c5:abs", "MAX_V %6, %10.xxxx", ""},
      {"negated zero, signed zeros kept", k + "max pcolor0, texcoord0, -c5", "MAX_V %6, -%10.xxxx", ""},
      {"negated zero", k + "max pcolor0, texcoord0, -c5", "MAX_V %6, %10.xxxx", "", true},
  };
  CheckRules(kCases);
}

/// Constants that the unified pixel class reads for free come from MIX literals: a source's constant channels, and
/// what an operation leaves in channels it does not write.
TEST(ValueRules, ConstantChannelsComeThroughMixes) {
  struct MixCase {
    const char* what;
    const char* body;
    DeviceClass deviceClass;
    int mixes;
    /// The operation that takes over the channels it did not write.
    std::string_view takesOver = "";
  };
  const std::string k = "def c3, 1, 0, 0.5, 2;";
  constexpr MixCase kCases[] = {
      {"a source's constant channels", "mov r1, texcoord0; mov r1.y, c3.x; mov r1.w, c3.y; mul pcolor0, r1, texcoord1",
       DeviceClass::Vorn3, 1},
      // The sum takes over z and w: source 1 gives 1.0 and 0.0 there, source 2 gives 0.0, and the moves go.
      {"constants left in unwritten channels", "mov r0.zw, c3.xy; add r0.xy, texcoord0, texcoord1; mov pcolor0, r0",
       DeviceClass::Vorn3, 2, "= ADD_V"},
      {"a product over a half", "mov r0.w, c3.z; mul r0.xyz, texcoord0, texcoord1; mov pcolor0, r0", DeviceClass::Vorn3,
       2, "= MUL_V"},
      {"a clamped sum keeps its previous value",
       "mov r0.zw, c3.xy; add r0.xy:sat, texcoord0, texcoord1; mov pcolor0, r0", DeviceClass::Vorn3, 0},
      {"a negated source keeps its previous value",
       "mov r0.zw, c3.xy; add r0.xy, -texcoord0, texcoord1; mov pcolor0, r0", DeviceClass::Vorn3, 0},
      {"2.0 is no free constant", "mov r0.w, c3.w; mul r0.xyz, texcoord0, texcoord1; mov pcolor0, r0",
       DeviceClass::Vorn3, 0},
      {"a target that reads no constant for free", "mov r0.zw, c3.xy; add r0.xy, texcoord0, texcoord1; mov pcolor0, r0",
       DeviceClass::Yolt7, 0},
  };
  for (const MixCase& c : kCases) {
    for (const bool forced : {true, false}) {
      CheckedCompiler compiler(c.deviceClass);
      if (forced) compiler.context.forcedOptions = {Option::ConstantsThroughMix};
      // The rules are shown on whole operations, which the w split would first take apart.
      compiler.context.suppressedOptions = {Option::SplitAlphaChannel};
      const il::Program program =
          AssembleIl("fragment; dclinput(0xff) texcoord0; dclinput(0xff) texcoord1;" + k + c.body);
      ASSERT_TRUE(compiler.check({program,
                                  {},
                                  {{il::RegisterType::TexCoord, 0}, {il::RegisterType::TexCoord, 1}},
                                  {{il::RegisterType::PColor}}}))
          << c.what;
      const std::string& ir = compiler.ssaGraph;
      EXPECT_EQ(CountOf(ir, "= MIX"), forced ? c.mixes : 0) << c.what << "\n" << ir;
      if (forced && !c.takesOver.empty()) {
        const size_t at = ir.find(c.takesOver);
        ASSERT_NE(at, std::string::npos) << c.what << "\n" << ir;
        const std::string line = ir.substr(at, ir.find('\n', at) - at);
        EXPECT_EQ(line.find(" over "), std::string::npos) << c.what << "\n" << ir;
      }
    }
  }
}

}  // namespace
}  // namespace vek::test
