#include <gtest/gtest.h>

#include <bitset>
#include <map>
#include <random>

#include "il/codec.h"
#include "il/disassemble.h"
#include "sc/checked_compiler.h"
#include "sc/ir/printer.h"
#include "sc/ir/verifier.h"
#include "sc/ir_evaluator.h"
#include "sc/opt/input_registers.h"
#include "sc/opt/passes.h"
#include "sc/opt/record_walk.h"
#include "sc/pipeline.h"
#include "sc/rewrite_graph.h"
#include "sc/test_compiler.h"
#include "support/il_cases.h"
#include "support/il_generator.h"
#include "support/il_reference.h"
#include "support/il_text.h"
#include "support/seed_range.h"

namespace vek::test {
namespace {

using sc::CompileError;
using sc::Option;
using sc::RegFile;

TEST(Passes, KeepTheHandComputedCases) {
  CheckedCompiler compiler;
  for (const IlCase& c : IlCases()) {
    EXPECT_TRUE(compiler.check({IlCaseProgram(c, il::Stage::Fragment),
                                {kIlCaseConstants.begin(), kIlCaseConstants.end()},
                                {},
                                {IlCaseOutput(il::Stage::Fragment)}}));
  }
}

TEST(Passes, KeepRandomProgramsWhicheverOfThemRun) {
  constexpr Option kOptional[] = {Option::HoistInvariants,
                                  Option::ChannelLiveness,
                                  Option::RemoveRedundantPhis,
                                  Option::RemoveDeadCode,
                                  Option::Peephole,
                                  Option::RemoveEmptyControlFlow,
                                  Option::UnrollBeforeSsa,
                                  Option::SplitDotProducts,
                                  Option::AlgebraicRewrites,
                                  Option::Reassociate,
                                  Option::DistributeProducts,
                                  Option::SimplifyExponentials,
                                  Option::FuseSingleUseProducts,
                                  Option::ReassociateMultiplyAdds,
                                  Option::SimplifyKills,
                                  Option::SimplifyLogarithms,
                                  Option::NormalisedDots,
                                  Option::ForwardMoves,
                                  Option::SimplifyMoves,
                                  Option::ConvertCountedLoops,
                                  Option::UnrollInSsa,
                                  Option::FoldUnrolledLoops,
                                  Option::MergePartialWrites,
                                  Option::FoldFetchSwizzles,
                                  Option::ValueNumbering,
                                  Option::ReuseMatchingChannels,
                                  Option::SimplifyValues,
                                  Option::BranchFacts,
                                  Option::ResolveConstantIndexes,
                                  Option::ConstantsThroughMix,
                                  Option::NormaliseAdds,
                                  Option::FoldConstantIfs,
                                  Option::ExpandDotProducts,
                                  Option::DivideByConstants,
                                  Option::ForwardMemoryValues,
                                  Option::IfToSelect,
                                  Option::PlaceDerivatives};
  const SeedRange seeds(48);
  for (uint32_t seed = seeds.first; seed < seeds.end; ++seed) {
    CheckedCompiler compiler;
    if (seed % 12 >= 6) compiler.context.suppressedOptions = {kOptional[seed / 12 % std::size(kOptional)]};
    // Both stages, one with kills, with nothing optional.
    if (seed % 12 == 8 || seed % 12 == 9) compiler.context.suppressedOptions = sc::OptionalPasses();
    const il::Stage stage = seed % 2 ? il::Stage::Vertex : il::Stage::Fragment;
    ASSERT_TRUE(compiler.check(GenerateIl(seed, {.stage = stage, .kills = seed % 4 == 0}), seed)) << "seed " << seed;
  }
}

/// Compiles a fragment program of `body`, which reads texcoord0, c0 and c1 and leaves its colour in r0.
testing::AssertionResult CheckFragmentBody(CheckedCompiler& compiler, const char* body) {
  const il::Program program =
      AssembleIl(std::string("fragment; dclinput(0xff) texcoord0;") + body + "; mov pcolor0, r0");
  return compiler.check(
      {program, {{1, 2, -3, 4}, {0.5f, -1, 2, 0.25f}}, {{il::RegisterType::TexCoord}}, {{il::RegisterType::PColor}}});
}

TEST(Passes, RewriteArithmeticAndKeepTheOutputs) {
  struct Case {
    const char* body;
    const char* present;
    const char* absent;
    bool fires = true;
    bool relaxed = false;
    /// Also for results that must not change between programs.
    bool alsoInvariant = false;
  };
  constexpr Case kCases[] = {
      {"mul r1, texcoord0, c0; add r0, r1, c1", "MULADD_V", "MUL_V"},
      // The product has another reader, so the add stays.
      {"mul r1, texcoord0, c0; add r0, r1, c1; add r0, r0, r1", "MULADD_V", "", false},
      {"defliteral l0, 1.0, 0, 0, 0; add r1, texcoord0, l0.x; mul r0, r1, c0", "MULADD_V", " ADD_V"},
      {"add r1, texcoord0, c0; kill r1; mov r0, c1", "KILLGT_V", " ADD_V", true, false, true},
      // The logarithm that keeps every bit of its result stays where results must be exact.
      {"defliteral l0, 2.0, 0, 0, 0; pow r0.x, texcoord0.x, l0.x; mov r0.yzw, c0", "= MUL_V", "= EXP ", true, true,
       true},
      {"defliteral l0, 2.0, 0, 0, 0; pow r0.x, texcoord0.x, l0.x; mov r0.yzw, c0", "= MUL_V", "= EXP ", false},
  };
  for (const Case& c : kCases) {
    for (const bool invariant : {false, true}) {
      CheckedCompiler compiler;
      compiler.flags.set(ToUnderlying(RequestFlag::InvariantResults), invariant);
      compiler.flags.set(ToUnderlying(RequestFlag::RelaxedFloat), c.relaxed);
      ASSERT_TRUE(CheckFragmentBody(compiler, c.body)) << c.body;
      const bool rewritten = compiler.lastGraph.find(c.present) != std::string::npos &&
                             (!*c.absent || compiler.lastGraph.find(c.absent) == std::string::npos);
      // Invariant results are computed as the program says, with no operation fused.
      EXPECT_EQ(rewritten, c.fires && (c.alsoInvariant || !invariant)) << c.body << "\n" << compiler.lastGraph;
    }
  }
}

TEST(Passes, CountEachRewriteThatApplies) {
  using sc::RewriteFamily;
  CheckedCompiler compiler;
  compiler.flags.set(ToUnderlying(RequestFlag::RelaxedFloat), true);
  sc::RewriteCounts counts;
  compiler.alsoRun = [&](std::string_view, sc::FlowGraph& graph) { counts = graph.rewriteCounts; };
  // One product fused into its sum, one square from 2^(2 log x), and two powers of one x kept as they are.
  ASSERT_TRUE(
      CheckFragmentBody(compiler,
                        "defliteral l0, 2.0, 3.0, 5.0, 0; mul r1, texcoord0, c0; add r0.x, r1, c1; "
                        "pow r0.y, texcoord0.y, l0.x; pow r2.x, texcoord0.z, l0.y; pow r2.y, texcoord0.z, l0.z; "
                        "add r0.zw, r2.xxxy, c2"));
  EXPECT_EQ(counts.of(RewriteFamily::FuseSingleUseProduct) + counts.of(RewriteFamily::FuseProduct), 1)
      << compiler.lastGraph;
  EXPECT_EQ(counts.of(RewriteFamily::ConstantPower), 1) << compiler.lastGraph;
  EXPECT_EQ(counts.exponentialPairs, 1) << compiler.lastGraph;
}

TEST(Passes, KeepRandomProgramsUnderEachSettingOfValueNumbering) {
  const CompilerSetting kSettings[] = {
      {"no value numbering", {Option::ValueNumbering}},
      {"no matching channels", {Option::ReuseMatchingChannels}},
      {"no simplification", {Option::SimplifyValues}},
      {"no branch facts", {Option::BranchFacts}},
      {"no constant indexes", {Option::ResolveConstantIndexes}},
      {"no constants through mixes", {Option::ConstantsThroughMix}},
      {"no normalised adds", {Option::NormaliseAdds}},
      {"no constant ifs", {Option::FoldConstantIfs}},
      {"no expanded dot products", {Option::ExpandDotProducts}},
      {"no divisions by constants", {Option::DivideByConstants}},
      {"relaxed floats", {}, {}, {RequestFlag::RelaxedFloat}},
      {"matching channels and expanded dot products",
       {},
       {Option::ReuseMatchingChannels},
       {RequestFlag::ExpandDotProducts}},
  };
  const SeedRange seeds(6, 100);
  for (const CompilerSetting& setting : kSettings) {
    for (uint32_t seed = seeds.first; seed < seeds.end; ++seed) {
      CheckedCompiler compiler(setting);
      const il::Stage stage = seed % 2 ? il::Stage::Vertex : il::Stage::Fragment;
      // Only fragment programs may kill: a vertex program with a kill is refused as unsupported.
      const bool kills = stage == il::Stage::Fragment && seed % 3 == 0;
      ASSERT_TRUE(compiler.check(GenerateIl(seed, {.stage = stage, .kills = kills, .integerDivisions = true}), seed))
          << setting.name << ", seed " << seed;
    }
  }
}

TEST(Passes, ValueNumberingComputesEachValueOnceAndFoldsWhatIsKnown) {
  struct Case {
    const char* what;
    std::string body;
    std::string_view counted;
    int count;
    bool relaxed = false;
    std::initializer_list<Option> forced = {};
    std::initializer_list<Option> suppressed = {};
  };
  const std::string constants = "def c1, 1, 2, 3, 4; def c2, 0.5, 0.25, -1, 8;";
  const std::string arms = "mov r0, texcoord0; else; mov r0, c0; endif; mov pcolor0, r0";
  const std::string zeroArm = "if_z texcoord0.x; add r0, texcoord0.x, c1; else; mov r0, c0; endif; mov pcolor0, r0";
  const Case kCases[] = {
      {"a sum in either order", "add r0, texcoord0, c0; add r1, c0, texcoord0; mul pcolor0, r0, r1", "= ADD_V ", 1},
      {"a channel that a product computed before",
       "mul r0.xy, texcoord0, c0; mul r1.y, texcoord0.y, c0.y; add pcolor0, r0.xyxy, r1.yyyy", "= MUL_V ", 1},
      {"the same in another channel",
       "mul r0.xy, texcoord0, c0; mul r1.x, texcoord0.y, c0.y; add pcolor0, r0.xyxy, r1.xxxx",
       "= MUL_V ",
       1,
       false,
       {Option::ReuseMatchingChannels}},
      // Behind a loop that rewrites x, the channels that a partial write leaves hold values of the loop's own, but
      // nothing reads them: the sum computed again goes, rather than become a copy that keeps them.
      {"a partial sum computed again behind a loop",
       "def i0, 255, 0, 1, 0; add r0.x, texcoord0.y, c0.x; add r1, r0.xxxx, texcoord0; loop i0;"
       "breakc(ge) r1.x, c1.x; add r1, r1, c0; mov r0.x, r1.x; endloop; add r0.x, texcoord0.y, c0.x;"
       "mul pcolor0, r0.xxxx, r1",
       "= MOV_V %7", 0},
      {"the same where another channel of it is read",
       "def i0, 255, 0, 1, 0; add r0.x, texcoord0.y, c0.x; mov r0.y, texcoord0.x; add r1, r0.xxxx, texcoord0;"
       "loop i0; breakc(ge) r1.x, c1.x; add r1, r1, c0; mov r0.xy, r1.xy; endloop; add r0.x, texcoord0.y, c0.x;"
       "mul pcolor0, r0.xyxy, r1",
       "= MOV_V %7", 1},
      {"a sum of constants", constants + "add r0, c1, c2; mul pcolor0, r0, texcoord0", "= ADD_V ", 0},
      {"a clamped sum of constants", constants + "add r0:sat, c1, c2; mul pcolor0, r0, texcoord0", "= ADD_V ", 0},
      {"a scaled sum of constants", constants + "add r0:d2, c1, c2; mul pcolor0, r0, texcoord0", "= ADD_V ", 0},
      // A clamp stays only where it changes the constant.
      {"a clamped move of 0.25", "def c1, 0.25, 0.25, 0.25, 0.25; mov r0:sat, c1; mul pcolor0, r0, texcoord0", "_sat",
       0},
      {"a clamped move of 2", "def c1, 2, 2, 2, 2; mov r0:sat, c1; mul pcolor0, r0, texcoord0", "_sat", 1},
      // In the arm where its bits are zero, the value is the constant 0.
      {"a sum in the arm where a value is zero", constants + zeroArm, "= ADD_V ", 0},
      // In the arm where a SETNEi is not zero, it holds all bits set: the sum with 1 is 0.
      {"a sum with an integer compare that holds",
       "defliteral l0, 0, 1, 0, 0; ftoi r1, texcoord0; ine r2.x, r1.x, l0.x; mov r0, c0; if_nz r2.x;"
       "iadd r3.x, r2.x, l0.y; itof r0.x, r3.x; endif; mov pcolor0, r0",
       "= ADDi ", 0},
      {"the same without branch facts", constants + zeroArm, "= ADD_V ", 1, false, {}, {Option::BranchFacts}},
      {"an if on a computed constant", constants + "add r2, c1.x, c2.x; ifc(gt) r2.x, c1.x;" + arms, "IF_HEADER", 0},
      {"its second arm", constants + "add r2, c1.x, c2.x; ifc(lt) r2.x, c1.x;" + arms, "IF_HEADER", 0},
      // The loop loses the way out that the dead arm had.
      {"a break in the arm that goes",
       constants + "def i0, 3, 0, 1, 0; mov r0, c0; loop i0; add r0, r0, texcoord0; add r2, c1.x, c2.x;"
                   "ifc(lt) r2.x, c1.x; breakc(gt) r0.x, c1.y; endif; endloop; mov pcolor0, r0",
       "IF_HEADER", 0},
      {"the same without folding ifs",
       constants + "def i0, 3, 0, 1, 0; mov r0, c0; loop i0; add r0, r0, texcoord0; add r2, c1.x, c2.x;"
                   "ifc(lt) r2.x, c1.x; breakc(gt) r0.x, c1.y; endif; endloop; mov pcolor0, r0",
       "IF_HEADER",
       2,
       false,
       {},
       {Option::FoldConstantIfs}},
      // The loop footer, reached from the continue and from behind the if, hangs from the if in the tree.
      {"a continue in the arm that stays",
       constants + "def i0, 3, 0, 1, 0; mov r0, c0; loop i0; add r0, r0, texcoord0; add r2, c1.x, c2.x;"
                   "ifc(gt) r2.x, c1.x; continuec(gt) r0.x, c1.y; add r0, r0, c2; endif; endloop; mov pcolor0, r0",
       "IF_HEADER", 1},
      {"an if inside the arm that stays",
       constants + "add r2, c1.x, c2.x; ifc(gt) r2.x, c1.x; if_nz texcoord0.x; mov r0, texcoord0; else; mov r0, c1;"
                   "endif; else; mov r0, c0; endif; mov pcolor0, r0",
       "IF_HEADER", 1},
  };
  for (const Case& c : kCases) {
    CheckedCompiler compiler;
    ShaderCompilerSetOption(compiler.flags, RequestFlag::RelaxedFloat, c.relaxed);
    compiler.context.forcedOptions = c.forced;
    compiler.context.suppressedOptions = c.suppressed;
    const il::Program program = AssembleIl("fragment; dclinput(0xff) texcoord0;" + c.body);
    ASSERT_TRUE(compiler.check({program, {{1, 2, 3, 4}}, {{il::RegisterType::TexCoord}}, {{il::RegisterType::PColor}}}))
        << c.what;
    EXPECT_EQ(CountOf(compiler.ssaGraph, c.counted), c.count) << c.what << "\n" << compiler.ssaGraph;
  }
}

TEST(Passes, DropWhatNoOutputNeeds) {
  CheckedCompiler compiler;
  const il::Program program = AssembleIl(
      "fragment; dclinput(0xff) texcoord0; mov r1, c1; if_nz texcoord0; mul r1, r1, texcoord0; endif;"
      "mov r0, c0; sqrt r0._y__, texcoord0; mov pcolor0, r0.xxzw");
  ASSERT_TRUE(compiler.check({program, {{1, 2, 3, 4}}, {{il::RegisterType::TexCoord}}, {{il::RegisterType::PColor}}}));
  for (const char* gone : {"MUL", "SQRT", "IF"})
    EXPECT_EQ(compiler.lastGraph.find(gone), std::string::npos) << compiler.lastGraph;
}

// Some channels of r0 are never written; what reads only those reads no instruction, but its source still names the
// write to r0, which has to stay while anything names it. Only the position is compared: out1 is undefined.
TEST(Passes, KeepWhatASourceNamesThatReadsOnlyChannelsThatNothingWrote) {
  constexpr const char* kBodies[] = {
      // A product of channels that the dot product leaves alone.
      "dp3 r0.x, v0, v1; mul r1, r0.yzwy, v0",
      // The same through a move, which the peephole folds into its reader.
      "dp3 r0.x, v0, v1; mov r2, r0.yzwy; max r1._y__, r2.yyyy, c0; mov r1.x___, v0",
      // A partial write over one that is never read in what it wrote.
      "dp3 r0.x, v0, v1; mov r0.__z_, v1.w; mul r1, r0.ywwy, v0",
  };
  for (const DeviceClass deviceClass : {DeviceClass::Yolt7, DeviceClass::Vorn3, DeviceClass::IlOutput}) {
    for (const char* body : kBodies) {
      CheckedCompiler compiler(deviceClass);
      const il::Program program = AssembleIl(
          std::string("vertex; dclinput(0xff) v0; dclinput(0xff) v1; dcloutput(0) pos0; dcloutput(6) out1;") + body +
          "; mov out1, r1; mov pos0, v0");
      EXPECT_TRUE(compiler.check({program,
                                  {{1, 2, 3, 4}},
                                  {{il::RegisterType::Vertex, 0}, {il::RegisterType::Vertex, 1}},
                                  {{il::RegisterType::Pos}}}))
          << body << " on class " << int(deviceClass);
    }
  }
  // The colour is constants alone, which the export selects in the register of a value that it reads nothing of.
  CheckedCompiler compiler;
  EXPECT_TRUE(compiler.check(
      {AssembleIl("fragment; mov r1, r0.0101; mov r2, r1; mov pcolor0, r2"), {}, {}, {{il::RegisterType::PColor}}}));
}

TEST(Passes, LeaveNoValueBehindSsaThatIsWrittenAgainBeforeItIsRead) {
  // The products of r1 and r2 are overwritten unread; that of r3 shows through the partial write over it. The kill
  // behind them keeps translation, which leaves out such values in a run of arithmetic, from seeing past it.
  const il::Program program = AssembleIl(
      "fragment; dclinput(0xff) texcoord0; mul r1, texcoord0, c0; add r1, texcoord0, c1; mul r2, r1, c2;"
      "mov r2, r1.yzwx; mul r3, texcoord0, c3; mov r3.x___, c0; add r0, r1, r2; add r0, r0, r3; mov pcolor0, r0;"
      "kill texcoord0");
  for (const DeviceClass deviceClass : {DeviceClass::Yolt7, DeviceClass::Vorn3}) {
    CheckedCompiler compiler(deviceClass);
    ASSERT_TRUE(compiler.check({program,
                                {{1, 2, 3, 4}, {-1, 0.5f, 2, 3}, {4, 3, 2, 1}, {0.25f, -2, 1, 5}},
                                {{il::RegisterType::TexCoord}},
                                {{il::RegisterType::PColor}}}));
    EXPECT_EQ(CountOf(compiler.listings["TranslateIlProgram"], "MUL_V"), 3);
    // Where alpha is computed apart, the product that stays is two instructions.
    EXPECT_EQ(CountOf(compiler.listings["BuildSsa"], "MUL_V"), deviceClass == DeviceClass::Vorn3 ? 2 : 1)
        << compiler.listings["BuildSsa"];
  }
}

/// Runs the w relocation behind channel liveness, as the targets that offer it do.
void RelocateWAfterLiveness(std::string_view pass, sc::FlowGraph& graph) {
  if (pass == "ChannelLivenessPass") sc::RelocateWChannel(graph);
}

TEST(Passes, MoveAWThatIsReadWithOtherChannelsIntoAFreeOne) {
  struct Case {
    const char* body;
    /// What the product writes afterwards.
    const char* product;
  };
  constexpr Case kCases[] = {
      // z is neither written nor read: w moves there, and the dot reads .xyz.
      {"mul r1.xyw, texcoord0, c0; dp3 r0, r1.xyww, c1", ".xyz_ = MUL_V"},
      // Another reader wants the z that the product passes through: nothing moves.
      {"mov r1, c1; mul r1.xyw, texcoord0, c0; dp3 r0, r1.xyww, c1; add r0.x, r0.x, r1.z", ".xy_w = MUL_V"},
      // Read only as w: it stays.
      {"mul r1.xyw, texcoord0, c0; dp3 r0, r1.wwww, c1", ".___w = MUL_V"},
  };
  for (const Case& c : kCases) {
    CheckedCompiler compiler;
    compiler.alsoRun = RelocateWAfterLiveness;
    ASSERT_TRUE(CheckFragmentBody(compiler, c.body)) << c.body;
    const std::string& listing = compiler.listings["ChannelLivenessPass"];
    EXPECT_NE(listing.find(c.product), std::string::npos) << c.body << "\n" << listing;
  }
}

TEST(Passes, KeepRandomProgramsWithTheirWChannelsRelocated) {
  const SeedRange seeds(32);
  for (uint32_t seed = seeds.first; seed < seeds.end; ++seed) {
    CheckedCompiler compiler;
    compiler.alsoRun = RelocateWAfterLiveness;
    const il::Stage stage = seed % 2 ? il::Stage::Vertex : il::Stage::Fragment;
    ASSERT_TRUE(compiler.check(GenerateIl(seed, {.stage = stage, .kills = seed % 4 == 0}), seed)) << "seed " << seed;
  }
}

TEST(Passes, PackSingleChannelOperationsOfTheSameValuesIntoOne) {
  struct Case {
    const char* body;
    int adds;
  };
  constexpr Case kCases[] = {
      // Two one-channel sums of the same vectors become one that writes two channels.
      {"add r1.x, texcoord0.x, c0.y; add r2.x, texcoord0.y, c0.x; mul r0, r1.xxxx, r2.xxxx", 1},
      // The same value in both: one channel serves both readers.
      {"add r1.x, texcoord0.x, c0.y; add r2.y, texcoord0.x, c0.y; mul r0, r1.xxxx, r2.yyyy", 1},
      // Sums of different values would need a vector of their sources built first.
      {"add r1.x, texcoord0.x, c0.y; add r2.x, c1.y, c0.x; mul r0, r1.xxxx, r2.xxxx", 2},
  };
  for (const Case& c : kCases) {
    for (const bool packed : {false, true}) {
      CheckedCompiler compiler;
      if (packed) compiler.context.forcedOptions = {Option::PackChannels};
      ASSERT_TRUE(CheckFragmentBody(compiler, c.body)) << c.body;
      const std::string& listing = compiler.lastGraph;
      EXPECT_EQ(CountOf(listing, "= ADD_V"), packed ? c.adds : 2) << c.body << "\n" << listing;
    }
  }
}

/// Inputs that use only some of their channels share one input, widest first; each becomes a move of its channels of
/// it.
TEST(Passes, PackPartlyUsedInputsIntoOne) {
  using namespace sc;
  struct Input {
    RegFile file;
    int number;
    const char* written;
    Flags<Interpolation> interpolation = Interpolation::Center;
  };
  struct Case {
    const char* what;
    std::vector<Input> inputs;
    /// For each input, in order, what its move reads of the packed one; empty where it stays an input.
    std::vector<const char*> reads;
    /// The index that the packed input keeps.
    int packedNumber = -1;
    /// Inputs that the program reads by index.
    RegisterRange indexed = {};
  };
  const Case kCases[] = {
      {"two, one and one channels",
       {{RegFile::TexCoord, 0, "xy"}, {RegFile::TexCoord, 1, "z"}, {RegFile::TexCoord, 2, "w"}},
       {"xy__", "__z_", "___w"},
       0},
      {"one channel each, the rest declared as nothing",
       {{RegFile::Varying, 1, "x"}, {RegFile::Varying, 2, "x"}},
       {"x___", "y___"},
       1},
      {"inputs read by index stay apart",
       {{RegFile::Varying, 0, "x"}, {RegFile::Varying, 1, "x"}, {RegFile::Varying, 4, "y"}},
       {"", "x___", "_y__"},
       1,
       {.low = 0, .high = 0}},
      {"the widest first", {{RegFile::Varying, 3, "y"}, {RegFile::Varying, 5, "xzw"}}, {"_w__", "x_yz"}, 5},
      {"six channels do not fit", {{RegFile::TexCoord, 0, "xyz"}, {RegFile::TexCoord, 1, "xyz"}}, {"", ""}},
      {"inputs of two files", {{RegFile::TexCoord, 0, "x"}, {RegFile::Varying, 1, "x"}}, {"", ""}},
      {"inputs interpolated apart",
       {{RegFile::Varying, 0, "x"}, {RegFile::Varying, 1, "x", Interpolation::Flat}},
       {"", ""}},
      {"colours keep their inputs", {{RegFile::PrimaryColor, 0, "x"}, {RegFile::PrimaryColor, 1, "y"}}, {"", ""}},
  };
  for (const Case& c : kCases) {
    RewriteGraph t;
    t.graph.ranges.varyings.active = c.indexed;
    std::vector<IRInst*> inputs;
    IRInst* sum = nullptr;
    for (const Input& in : c.inputs) {
      IRInst* input = t.graph.newInst(Op::IR_LOAD_INTERP);
      input->editIo().file = in.file;
      input->editIo().number = in.number;
      input->editIo().interpolation = in.interpolation;
      input->editIo().declareAll(InputUsage::Generic, in.number, ChannelImport::Undefined);
      input->setDest(in.file, in.number, WriteMask(in.written));
      t.graph.entry()->placeDeclaration(input);
      inputs.push_back(input);
      const IROperand read(input, Swizzle::replicate(ChannelSet(in.written).first()));
      sum = sum ? t.add(Op::ADD_V, {sum, read}) : t.add(Op::MOV_V, {read});
    }
    t.output(sum);
    PackPartialInterpolants(t.graph);
    const std::string listing = ToString(t.graph);
    EXPECT_EQ(VerifyGraph(t.graph), "") << c.what << "\n" << listing;
    const IRInst* packed = nullptr;
    int gathered = 0;
    for (size_t n = 0; n < inputs.size(); ++n) {
      const IRInst* input = inputs[n];
      if (*c.reads[n] == '\0') {
        EXPECT_TRUE(input->is(Op::IR_LOAD_INTERP)) << c.what << "\n" << listing;
        continue;
      }
      ASSERT_TRUE(input->is(Op::MOV_V)) << c.what << "\n" << listing;
      EXPECT_EQ(input->writtenChannels(), ChannelSet(c.inputs[n].written)) << c.what;
      EXPECT_EQ(input->source(1).swizzle, Swizzle(c.reads[n])) << c.what << "\n" << listing;
      packed = input->sourceDef(1);
      gathered += input->writtenChannels().count();
      // The packed input takes each channel from where its input had it, declared as that input declared it.
      for (int from : ChannelSet(c.inputs[n].written)) {
        const int at = input->source(1).swizzle[from];
        EXPECT_EQ(packed->fetch().resultSwizzle[at], from) << c.what;
        EXPECT_EQ(packed->io().channels[at].index, c.inputs[n].number) << c.what;
      }
    }
    if (c.packedNumber < 0) {
      EXPECT_EQ(packed, nullptr) << c.what << "\n" << listing;
      continue;
    }
    ASSERT_NE(packed, nullptr) << c.what;
    EXPECT_TRUE(packed->is(Op::IR_LOAD_INTERP));
    EXPECT_EQ(packed->io().number, c.packedNumber) << c.what;
    EXPECT_EQ(packed->writtenChannels(), ChannelSet::all()) << c.what;
    for (int at = 0; at < kChannels; ++at)
      EXPECT_EQ(packed->io().channels[at].import != ChannelImport::Unused, at < gathered) << c.what << " " << at;
  }
}

// On the older pixel unit, a product of single channels added to another of the same two values is one two-term dot
// product.
TEST(Passes, MergeTwoProductsOfTheSameValuesIntoADotProductOnVorn) {
  const char* body = "mul r1.x, texcoord0.x, c1.x; mad r1.x, texcoord0.y, c1.y, r1.x; add r0, r1.x, texcoord0";
  for (DeviceClass deviceClass : {DeviceClass::Vorn2, DeviceClass::Vorn3}) {
    for (const bool merged : {true, false}) {
      CheckedCompiler compiler(deviceClass);
      if (!merged) compiler.context.suppressedOptions = {Option::MergeDotProducts};
      ASSERT_TRUE(CheckFragmentBody(compiler, body));
      EXPECT_EQ(CountOf(compiler.lastGraph, "= DOT2ADD_V"), merged ? 1 : 0) << compiler.lastGraph;
    }
  }
}

int CountLoops(const std::string& listing) {
  int loops = 0;
  for (size_t at = listing.find("LOOP_HEADER"); at != std::string::npos; at = listing.find("LOOP_HEADER", at + 1))
    ++loops;
  return loops;
}

TEST(Passes, UnrollLoopsThatRunAKnownNumberOfTimes) {
  struct Case {
    std::string body;
    int loopsLeft;
  };
  const std::string adds = [] {
    std::string text;
    for (int n = 0; n < 20; ++n) text += "add r0, r0, c1;";
    return text;
  }();
  const Case kCases[] = {
      // Three copies, which read c1, c3 and c5.
      {"def i0, 3, 1, 2, 0; mov r0, c0; loop i0; mad r0, r0, c[loop+0], texcoord0; endloop", 0},
      {"def i0, 0, 0, 1, 0; mov r0, c0; loop i0; add r0, r0, texcoord0; endloop", 0},
      // The inner loop reads its own counter, and the outer loop's again behind it.
      {"def i0, 2, 0, 1, 0; def i1, 3, 2, 1, 0; mov r0, c0; loop i0; loop i1; mad r0, r0, c[loop+0], texcoord0;"
       "endloop; add r0, r0, c[loop+1]; endloop",
       0},
      {"def i0, 2, 0, 1, 0; mov r0, c0; loop i0; if_nz texcoord0; add r0, r0, c[loop+4]; else; mul r0, r0, c2;"
       "endif; endloop",
       0},
      {"def i0, 3, 0, 1, 0; mov r0, c0; loop i0; add r0, r0, c1; breakc(gt) r0.x, texcoord0.x; endloop", 1},
      {"def i0, 3, 0, 1, 0; mov r0, c0; loop i0; add r0, r0, c1; continuec(gt) r0.x, texcoord0.x; add r0, r0, c2;"
       "endloop",
       1},
      // More copies than is worth it, and an outer loop that would become too large.
      {"def i0, 250, 0, 1, 0; mov r0, c0; loop i0;" + adds + "endloop", 1},
      {"def i0, 30, 0, 1, 0; def i1, 8, 0, 1, 0; mov r0, c0; loop i0; loop i1;" + adds + "endloop; endloop", 1},
  };
  for (const Case& c : kCases) {
    const std::string text = "fragment; dclinput(0xff) texcoord0;" + c.body + "; mov pcolor0, r0";
    const GeneratedIl generated = {
        AssembleIl(text),
        {{1, 2, 3, 4}, {0.5f, 1, -1, 2}, {2, 0.5f, 1, 1}, {-1, 1, 0.25f, 3}, {1, 1, 2, 0}, {3, 2, 1, 0}},
        {{il::RegisterType::TexCoord}},
        {{il::RegisterType::PColor}}};
    CheckedCompiler compiler;
    ASSERT_TRUE(compiler.check(generated)) << text;
    EXPECT_EQ(CountLoops(compiler.lastGraph), c.loopsLeft) << text << "\n" << compiler.lastGraph;
    compiler.context.suppressedOptions = {Option::UnrollBeforeSsa};
    ASSERT_TRUE(compiler.check(generated)) << text;
    EXPECT_GT(CountLoops(compiler.lastGraph), 0) << text;
  }
}

/// A chain of writes to one channel that each read another: every read looks past the whole chain for its channel.
TEST(ChannelLiveness, StepsGrowWithTheLengthOfAChainOfPartialWrites) {
  const auto steps = [](int writes) {
    std::string text = "vertex; dclinput(0xff) v0; mov r0, v0;";
    for (int n = 0; n < writes; ++n) text += "mad r0.x, r0.y, c0.x, r0.x;";
    const il::Tokens tokens = il::Encode(AssembleIl(text + "mov pos0, r0"));
    TestHost host;
    sc::CompilerContext context{host.record};
    ShaderCompileOutput output;
    const uint64_t before = sc::ChannelLivenessSteps();
    context.compile(RequestFor(tokens), output);
    return sc::ChannelLivenessSteps() - before;
  };
  const uint64_t shorter = steps(1000);
  const uint64_t longer = steps(4000);
  EXPECT_GE(shorter, 1000u);
  EXPECT_LE(longer, 5 * shorter) << shorter << " steps for 1000 writes, " << longer << " for 4000";
}

/// Ifs nested `depth` deep, each on a temporary of its own that the level before computes: what the compile builds
/// and walks for them must grow with the depth, not with its square, as it would with a merge of every level's
/// temporary at every join on the way out.
struct NestingCost {
  int phis = 0;
  uint64_t livenessSteps = 0;
};

NestingCost CompileNestedIfs(int depth) {
  struct PhiCounter : sc::PassObserver {
    int phis = 0;
    void afterPass(const char* pass, sc::FlowGraph& graph) override {
      if (std::string_view(pass) != "BuildSsa") return;
      graph.forEachInstruction([&](sc::IRInst* inst) { phis += inst->isPhi(); });
    }
  } counter;
  std::string text = "fragment; dclinput(0xff) texcoord0; mov r0, texcoord0;";
  for (int level = 1; level <= depth; ++level) {
    const std::string temp = "r" + std::to_string(level);
    text += "add " + temp + ", r0, c0; ifc(gt) " + temp + ".x, c1.y; mov r0, r0.yzwx;";
  }
  for (int level = 0; level < depth; ++level) text += "endif;";
  const il::Tokens tokens = il::Encode(AssembleIl(text + "mov pcolor0, r0"));
  TestHost host;
  sc::CompilerContext context{host.record};
  context.observer = &counter;
  ShaderCompileOutput output;
  const uint64_t before = sc::ChannelLivenessSteps();
  EXPECT_EQ(context.compile(RequestFor(tokens), output), CompileError::None);
  return {counter.phis, sc::ChannelLivenessSteps() - before};
}

TEST(Passes, WorkGrowsWithTheNestingOfIfs) {
  const NestingCost shallower = CompileNestedIfs(40), deeper = CompileNestedIfs(80);
  EXPECT_GE(shallower.phis, 40);
  EXPECT_LE(deeper.phis, 3 * shallower.phis) << shallower.phis << " phis at 40 levels, " << deeper.phis << " at 80";
  EXPECT_LE(deeper.livenessSteps, 3 * shallower.livenessSteps)
      << shallower.livenessSteps << " liveness steps at 40 levels, " << deeper.livenessSteps << " at 80";
}

TEST(Passes, KeepVertexFetchesByIndex) {
  CheckedCompiler compiler;
  const il::Program program = AssembleIl(
      "vertex; dclinput(0xff) v0; defliteral l0, 3, 1, 0, 0; ftoi r1, v0; iadd r1, r1, l0;"
      "vfetch(4) r0, r1.y; ifc(lt) v0.x, v0.y; vfetch(1) r0.xz, l0.y; endif; mul pos0, r0, v0");
  ASSERT_TRUE(compiler.check({program, {}, {{il::RegisterType::Vertex}}, {{il::RegisterType::Pos}}}, 7));
}

TEST(Passes, KeepWhatThreadsShare) {
  // The first generation has no local share.
  CheckedCompiler compiler(DeviceClass::Yolt8);
  const std::string group = "compute; dclthreads(1) 128; dclldssize(4); dclsharedtemps sr2; defliteral l0, 1, 0, 0, 0;";
  const std::string store = "mov sr1, c0; mad sr1.xy, sr1, c1, c0.w; add r1, sr1, sr0;";
  for (const std::string& body :
       {store + "mov g0[1], r1", store + "ldsstore r1.zw, r1, l0; barrier; add g0[1], r1, sr1",
        std::string("mov sr0, c1; barrier; mov r0, sr0.wzyx; mov sr0, c0; mul g0[1], r0, sr0; barrier")}) {
    const il::Program program = AssembleIl(group + "mov sr0, c1;" + body);
    EXPECT_TRUE(
        compiler.check({program, {{1, 2, 3, 4}, {0.5f, -1, 2, 0.25f}}, {}, {{il::RegisterType::Global, 0, {}, 1}}}))
        << body;
  }
}

TEST(Passes, KeepNoise) {
  CheckedCompiler compiler;
  compiler.freeConstants = 128;
  for (const char* body : {"noise(0) r0.x, r1", "noise(1) r0.yw, r1.wzyx", "noise(2) r0.xyz, r1", "noise(3) r0, -r1"}) {
    const il::Program program = AssembleIl(std::string("fragment; dclinput(0xff) texcoord0; mul r1, texcoord0, c0;"
                                                       "mov r0, c0;") +
                                           body + "; mov pcolor0, r0");
    EXPECT_TRUE(compiler.check(
        {program, {{1.37f, 0.71f, 2.13f, -0.53f}}, {{il::RegisterType::TexCoord}}, {{il::RegisterType::PColor}}}))
        << body;
  }
  // The lattice takes 64 constants in a row.
  compiler.freeConstants = 63;
  EXPECT_FALSE(compiler.check({AssembleIl("fragment; dclinput(0xff) texcoord0; noise(1) pcolor0, texcoord0"),
                               {},
                               {{il::RegisterType::TexCoord}},
                               {{il::RegisterType::PColor}}}));
}

TEST(Compiles, SurviveEveryFailedAllocationAndThenRepeatThemselves) {
  const il::Tokens tokens = il::Encode(GenerateIl(3, {.statements = 20}).program);
  TestHost host;
  ShaderCompilerHandle* handle = nullptr;
  for (long allowed = 0; !handle; ++allowed) {
    host.allocationsLeft = allowed;
    handle = ShaderCompilerCreate(&host.record);
    ASSERT_TRUE(handle || host.liveBlocks == 0) << "creation failing at allocation " << allowed;
  }
  host.allocationsLeft = -1;
  // What the instance keeps between compiles; everything else is given back at the end of each one.
  const int kept = host.liveBlocks;
  ShaderCompileOutput first, output;
  ASSERT_EQ(ShaderCompilerCompile(handle, RequestFor(tokens), first), ShaderCompileResult::Ok);
  EXPECT_EQ(host.liveBlocks, kept);
  ShaderCompileResult result;
  long allowed = 0;
  do {
    host.allocationsLeft = allowed++;
    result = ShaderCompilerCompile(handle, RequestFor(tokens), output);
    ASSERT_EQ(host.liveBlocks, kept) << "compiling with " << allowed - 1 << " allocations";
  } while (result == ShaderCompileResult::OutOfMemory);
  EXPECT_EQ(result, ShaderCompileResult::Ok);
  EXPECT_EQ(output.code, first.code);
  ShaderCompilerDestroy(handle);
  EXPECT_EQ(host.liveBlocks, 0);
}

bool CompileLongProgram(sc::CompilerContext& context, sc::PassObserver& watch, int statements) {
  context.observer = &watch;
  const il::Tokens tokens = il::Encode(GenerateIl(5, {.statements = statements}).program);
  ShaderCompileOutput output;
  return context.compile(RequestFor(tokens), output) == CompileError::None;
}

TEST(Compiles, GiveBackTheScratchOfEveryPassBeforeTheNext) {
  // Between two passes the host holds the instance and the graph, and nothing else.
  struct Watch : sc::PassObserver {
    explicit Watch(TestHost& watched) : host(watched), kept(watched.liveBlocks) {}
    void afterPass(const char* pass, sc::FlowGraph& graph) override {
      const int held = host.liveBlocks - kept - graph.context().graphChunkCount();
      if (held != 0) keptOver.push_back(std::string(pass) + " keeps " + std::to_string(held));
      usedScratch |= host.peakBlocks > host.liveBlocks;
      host.peakBlocks = host.liveBlocks;
    }
    TestHost& host;
    const int kept;
    std::vector<std::string> keptOver;
    bool usedScratch = false;
  };
  TestHost host;
  sc::CompilerContext context(host.record);
  Watch watch(host);
  ASSERT_TRUE(CompileLongProgram(context, watch, 1500));
  EXPECT_TRUE(watch.usedScratch);
  EXPECT_EQ(watch.keptOver, std::vector<std::string>{});
}

TEST(Compiles, TheScratchOfSchedulingAndAllocationGrowsWithTheProgram) {
  // Both follow where values live across thousands of blocks; beside the graph they hold less than its size.
  struct Watch : sc::PassObserver {
    explicit Watch(TestHost& watched) : host(watched) {}
    void afterPass(const char* pass, sc::FlowGraph& graph) override {
      const std::string_view name = pass;
      if (name == "ScheduleInstructions" || name == "AllocateRegisters") {
        scratch[pass] = host.peakBlocks - host.liveBlocks;
        program = graph.context().graphChunkCount();
      }
      host.peakBlocks = host.liveBlocks;
    }
    TestHost& host;
    std::map<std::string, int> scratch;
    int program = 0;
  };
  TestHost host;
  sc::CompilerContext context(host.record);
  Watch watch(host);
  ASSERT_TRUE(CompileLongProgram(context, watch, 3000));
  ASSERT_EQ(watch.scratch.size(), 2u);
  for (const auto& [pass, blocks] : watch.scratch) {
    EXPECT_GT(blocks, 0) << pass;
    EXPECT_LT(blocks, watch.program) << pass << " against " << watch.program << " blocks of the graph";
  }
}

TEST(Compiles, TwoInstancesOfDifferentClassesTakeTurnsAndKeepTheirBytes) {
  std::vector<il::Tokens> programs;
  for (uint32_t seed = 0; seed < 4; ++seed) {
    const il::Stage stage = seed % 2 ? il::Stage::Vertex : il::Stage::Fragment;
    programs.push_back(il::Encode(GenerateIl(seed, {.stage = stage, .statements = 20}).program));
  }
  const auto compile = [](ShaderCompilerHandle* handle, const il::Tokens& tokens) {
    ShaderCompileOutput output;
    EXPECT_EQ(ShaderCompilerCompile(handle, RequestFor(tokens), output), ShaderCompileResult::Ok);
    return output.code;
  };
  // Each class's bytes as an instance gives them before any other instance has compiled.
  TestHost firstHost(DeviceClass::Yolt5), secondHost(DeviceClass::Yolt8);
  ShaderCompilerHandle* first = ShaderCompilerCreate(&firstHost.record);
  std::vector<std::vector<uint32_t>> alone[2];
  for (const il::Tokens& tokens : programs) alone[0].push_back(compile(first, tokens));
  ShaderCompilerDestroy(first);
  ShaderCompilerHandle* second = ShaderCompilerCreate(&secondHost.record);
  for (const il::Tokens& tokens : programs) alone[1].push_back(compile(second, tokens));
  EXPECT_NE(alone[0], alone[1]);

  first = ShaderCompilerCreate(&firstHost.record);
  for (int round = 0; round < 2; ++round) {
    for (size_t n = 0; n < programs.size(); ++n) {
      EXPECT_EQ(compile(first, programs[n]), alone[0][n]) << "program " << n;
      EXPECT_EQ(compile(second, programs[n]), alone[1][n]) << "program " << n;
    }
  }
  ShaderCompilerDestroy(first);
  ShaderCompilerDestroy(second);
}

TEST(Compiles, AnswerDamagedStreamsWithoutFaulting) {
  TestHost host;
  sc::CompilerContext context(host.record);
  std::mt19937 random(1);
  const SeedRange seeds(8);
  for (uint32_t seed = seeds.first; seed < seeds.end; ++seed) {
    const il::Stage stage = seed % 2 ? il::Stage::Vertex : il::Stage::Fragment;
    const il::Tokens intact = il::Encode(GenerateIl(seed, {.stage = stage, .statements = 10}).program);
    ShaderCompileOutput first, output;
    ASSERT_EQ(context.compile(RequestFor(intact), first), CompileError::None);
    for (int attempt = 0; attempt < 20; ++attempt) {
      il::Tokens tokens = intact;
      tokens[random() % tokens.size()] ^= 1u << random() % 32;
      const CompileError error = context.compile(RequestFor(tokens), output);
      EXPECT_EQ(error == CompileError::None, !output.code.empty());
      // Cut short, it is a program no longer.
      tokens = il::Tokens(intact.begin(), intact.begin() + static_cast<ptrdiff_t>(random() % intact.size()));
      EXPECT_NE(context.compile(RequestFor(tokens), output), CompileError::None) << tokens.size();
      EXPECT_TRUE(output.code.empty());
    }
    ASSERT_EQ(context.compile(RequestFor(intact), output), CompileError::None);
    EXPECT_EQ(output.code, first.code) << "seed " << seed;
  }
  // Blocks that are not closed, or closed without being opened.
  for (const char* body : {"if_nz texcoord0; mov pcolor0, c0", "mov pcolor0, c0; endif", "loop i0; mov pcolor0, c0",
                           "mov pcolor0, c0; endloop", "else; mov pcolor0, c0; endif"}) {
    ShaderCompileOutput output;
    const il::Tokens tokens = il::Encode(AssembleIl(std::string("fragment; dclinput(0xff) texcoord0;") + body));
    EXPECT_EQ(context.compile(RequestFor(tokens), output), CompileError::Internal) << body;
  }
}

/// The texels that reach the alpha of the colour are told apart from those that reach only its other channels, also
/// where the alpha takes a texel only across the back edge of a loop.
TEST(Passes, MarkTheResourcesWhoseTexelsReachTheAlpha) {
  struct Case {
    const char* what;
    const char* body;
    std::bitset<128> alpha;
  };
  const Case kCases[] = {
      {"through a swizzle",
       "sample(0x1) r1, texcoord0; sample(0x2) r2, texcoord0; mov r0, r2; mov r0.w, r1.x;"
       "mov pcolor0, r0",
       0b10},
      {"around a loop",
       "def i0, 3, 0, 1, 0; mov r0, texcoord0; mov r1, c0; loop i0; add r0, r0, r1; sample(0x2) r1, texcoord0;"
       "endloop; sample(0x3) r3, texcoord0; mov r3.w, r0.w; mov pcolor0, r3",
       0b100},
  };
  for (const Case& c : kCases) {
    TestHost host;
    sc::CompilerContext context{host.record};
    context.suppressedOptions = kKeepLoops;
    const il::Tokens tokens = il::Encode(AssembleIl(
        std::string("fragment; dclinput(0xff) texcoord0; dclres(0x201); dclres(0x202); dclres(0x203);") + c.body));
    ShaderCompileOutput output;
    ASSERT_EQ(context.compile(RequestFor(tokens), output), CompileError::None) << c.what;
    EXPECT_EQ(output.usage.alphaResources, c.alpha) << c.what;
  }
}

/// Over scattered records the dead-code walk lists each block from both of its ends at once; whatever the length, it
/// meets each instruction once, from the last to the first, and takes out what nothing reads.
TEST(Passes, ListEachBlockFromBothEndsAndDropWhatNothingReads) {
  for (int length = 0; length <= 6; ++length) {
    sc::RewriteGraph t;
    std::vector<sc::IRInst*> values;
    for (int n = 0; n < length; ++n) values.push_back(t.add(sc::Op::ADD_V, {t.c[n % 4], t.c[(n + 1) % 4]}));
    for (size_t n = 0; n < values.size(); n += 2) t.output(values[n]);
    std::vector<sc::IRInst*> expected, listed;
    for (sc::IRInst* inst : t.block->reverseInstructions()) expected.push_back(inst);
    sc::ListFromBothEnds(*t.block, listed);
    EXPECT_EQ(listed, expected) << length;
    sc::RemoveDeadInstructions(t.graph, sc::RecordLayout::Scattered);
    for (size_t n = 0; n < values.size(); ++n) EXPECT_EQ(values[n]->isLive(), n % 2 == 0) << length << " " << n;
  }
}

}  // namespace
}  // namespace vek::test
