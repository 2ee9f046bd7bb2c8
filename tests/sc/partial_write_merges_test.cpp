/*
 * Checks the rewrites that fold a partial write, which sets some channels and takes the others
 * from an earlier value, into fewer instructions. Two tables describe small chains of writes with
 * the opcode that should result, and ExpectMerges builds each chain, applies one merge and
 * compares the values and the shape of the graph. Another test has three device classes refuse a
 * merge. The last one hooks the same merges into full compiles of generated programs, where they
 * run one after another on a shared graph and so meet each other's results.
 */
#include <gtest/gtest.h>

#include <limits>
#include <span>
#include <vector>

#include "checked_compiler.h"
#include "mix_graph.h"
#include "sc/opt/peephole/arithmetic_merges.h"
#include "sc/opt/peephole/mix_lowering.h"
#include "sc/opt/peephole/partial_writes.h"
#include "support/seed_range.h"

namespace vek::sc {
namespace {

using enum Op;

// Adapts a merge that takes a pointer to the signature that the case tables and the list of merges
// in MergeEveryPartialWrite share.
bool SelectMerge(IRInst& inst) { return MergeSingleChannelWithSelect(&inst); }
/// The lowerings, offered the instruction as the output reads it.
bool MixFromPartialWrite(IRInst& inst) { return MakeMixFromPartialWrite(*inst.users().begin(), 1, inst); }
// Works from the reader's side: the first user and its source 1 say which read is to be rewritten.
// The instruction must therefore have at least one user, or there is nothing to dereference.
bool NoMixPreviousValue(IRInst& inst) { return ResolveMixPreviousValue(*inst.users().begin(), 1, inst); }

/// Offers each case's last write to its merge in both stages, with w apart from the other channels and with it: the
/// values stay, and a merge gives the instruction that the case names and leaves the value it continued unread.
void ExpectMerges(std::span<const MergeCase> cases) {
  for (const ProgramKind kind : kStages) {
    for (const MergeCase& c : cases) {
      for (const bool alphaApart : {false, true}) {
        // A merge rewrites the graph in place, so each combination of stage, case and w setting
        // starts from a graph of its own.
        MixGraph t(kind);
        // The option is only ever cleared here, never set: with alphaApart true the stage keeps
        // its own default. That is why the refusal below asks the graph for the option instead of
        // trusting alphaApart.
        if (!alphaApart) t.context.clearOption(Option::SplitAlphaChannel);
        IRInst* inst = c.build(t);
        // Taken before the merge runs, because a successful merge may leave the instruction with
        // no link to the value it continued.
        IRInst* previous = inst->prevValue();
        // A case that names no merge is a case for MergePartialWrites.
        bool (*const merge)(IRInst&) = c.merge ? c.merge : MergePartialWrites;
        bool merged = false;
        // The merge runs inside the callback, so its answer comes out through the captured flag. A
        // failure here leaves the whole helper, and the cases behind it are not tried.
        ASSERT_TRUE(t.keeps([&] { merged = merge(*inst); })) << c << " in stage " << int(kind);
        // The vertex stage's compiler keeps w with the other channels.
        const bool refused = c.refusedWhileWApart && t.graph.isOptionEnabled(Option::SplitAlphaChannel);
        // Tested in both directions: a case that expects NONE fails if the merge accepts it, just
        // as the others fail if it declines. A case marked as refused while w is apart must merge
        // in the rounds where the option is off and be declined where it is on.
        EXPECT_EQ(merged, c.becomes != NONE && !refused) << c << (alphaApart ? " with w apart" : "") << "\n"
                                                         << ToString(t.graph);
        // A declined write keeps its opcode and its previous value, so the two checks below hold
        // only for merged ones.
        if (!merged) continue;
        EXPECT_EQ(inst->op(), c.becomes) << c << "\n" << ToString(t.graph);
        // Some merged instructions still read the value they continued, for example a sum that has
        // the previous value as an operand. Those cases set previousStays, and for them a live
        // previous value is no failure.
        EXPECT_TRUE(c.previousStays || !previous->isLive()) << c << "\n" << ToString(t.graph);
      }
    }
  }
}

TEST(PartialWriteMerges, EachMergeKeepsTheValuesAndGivesOneInstruction) {
  // The two are kept apart on purpose: t·2 over infinity has to become a MULADD_V, while t·2 over
  // a NaN has to be declined.
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN(), kInfinity = std::numeric_limits<float>::infinity();
  // The writes of a case stand in program order, and the last is the one offered to the merge. In
  // "two moves, negated alike" the first move leaves -c1.z in y and -c1.x in z, the second writes
  // -c0.y to x, and a single MUL_V must give all three.
  const MergeCase kCases[] = {
      // The inline constants become channels of a MIX that one move reads.
      {"t.xy over (0, 1) in zw",
       {{MOV_V, "zw", {Src::Vector(0, 0, 0, 1)}}, {MOV_V, "xy", {Src::Const(0, "wz__")}}},
       MOV_V,
       nullptr,
       false,
       true},
      // Two moves of one constant register read it once; the MIX merges leave them alone.
      {"c0.x over c0.y", {{MOV_V, "y", {Src::Const(0, "_x__")}}, {MOV_V, "x", {Src::Const(0)}}}, MOV_V},
      {"three channels of three values",
       {{MOV_V, "z", {Src::Const(2, "__x_")}}, {MOV_V, "y", {Src::Const(1, "_w__")}}, {MOV_V, "x", {Src::Const(0)}}},
       MULADD_V},
      {"three channels whose innermost is a product that only they read",
       {{MUL_V, "z", {Src::Const(2), Src::Const(3)}}, {MOV_V, "y", {Src::Const(1)}}, {MOV_V, "x", {Src::Const(0)}}},
       MUL_V},
      {"two moves, negated alike",
       {{MOV_V, "yz", {Src::Const(1, "_zx_", true)}}, {MOV_V, "x", {Src::Const(0, "y___", true)}}},
       MUL_V},
      // A product would have to write w: a sum does.
      {"two moves, one of w",
       {{MOV_V, "xyz", {Src::Const(1)}}, {MOV_V, "w", {Src::Const(0, "___x")}}},
       ADD_V,
       nullptr,
       false,
       true},
      {"a move over a product",
       {{MUL_V, "yzw", {Src::Const(0), Src::Const(1, "wzyx")}}, {MOV_V, "x", {Src::Const(2, "z___")}}},
       MULADD_V,
       nullptr,
       false,
       true},
      {"a move over a sum that copies u",
       {{ADD_V, "yz", {Src::Const(1), Src::Splat(0)}}, {MOV_V, "x", {Src::Const(2)}}},
       MULADD_V},
      {"a move over a sum of two values",
       {{ADD_V, "y", {Src::Const(1), Src::Const(0)}}, {MOV_V, "x", {Src::Const(2)}}},
       NONE},
      {"t·2 over 3.0", {{MOV_V, "y", {Src::Splat(3)}}, {MOV_V, "x", {Src::Const(0)}, 1}}, MULADD_V},
      {"t·2 over infinity", {{MOV_V, "y", {Src::Splat(kInfinity)}}, {MOV_V, "x", {Src::Const(0)}, 1}}, MULADD_V},
      {"t·2 over a NaN", {{MOV_V, "y", {Src::Splat(kNan)}}, {MOV_V, "x", {Src::Const(0)}, 1}}, NONE},
      // A clamp would reach the other part's 3.0.
      {"t clamped over 3.0", {{MOV_V, "y", {Src::Splat(3)}}, {MOV_V, "x", {Src::Const(0)}, 1, true}}, NONE},
  };
  ExpectMerges(kCases);
}

TEST(PartialWriteMerges, SelectsAndArithmeticMergesKeepTheValues) {
  // Many of these rest on an identity that fills the channels lacking an operand. In "a + c over
  // a·b + c", yz hold c0·c1 + c2 and x holds c0 + c2; as a + c equals a·1 + c, one MULADD_V can
  // serve all three. The neighbours with a differing sign expect NONE, so a merge that ignored
  // negation would fail there.
  const MergeCase kCases[] = {
      {"t.y over u.xzw", {{MOV_V, "xzw", {Src::Const(1)}}, {MOV_V, "y", {Src::Const(0, "_x__")}}}, CNDE_V, SelectMerge},
      {"t.xzw over u.y",
       {{MOV_V, "y", {Src::Const(1, "_z__")}}, {MOV_V, "xzw", {Src::Const(0)}}},
       CNDGT_V,
       SelectMerge},
      {"t.z over u.x",
       {{MOV_V, "x", {Src::Const(1, "w___")}}, {MOV_V, "z", {Src::Const(0, "__y_", true)}}},
       CNDE_V,
       SelectMerge},
      {"two moves of one value",
       {{MOV_V, "xzw", {Src::Const(0)}}, {MOV_V, "y", {Src::Const(0, "_x__")}}},
       NONE,
       SelectMerge},
      {"a + b over c + a",
       {{ADD_V, "y", {Src::Const(2), Src::Const(0)}}, {ADD_V, "x", {Src::Const(0, "y___"), Src::Const(1)}}},
       MULADD_V,
       MergeAddPartialWrites},
      {"-a - b over -c + a: the signs of a differ",
       {{ADD_V, "y", {Src::Const(2, "xyzw", true), Src::Const(0)}},
        {ADD_V, "x", {Src::Const(0, "xyzw", true), Src::Const(1, "xyzw", true)}}},
       NONE,
       MergeAddPartialWrites},
      {"a + b over a move of a",
       {{MOV_V, "yz", {Src::Const(0, "_zx_")}}, {ADD_V, "x", {Src::Const(0), Src::Const(1)}}},
       ADD_V,
       MergeAddPartialWrites},
      {"a + c over a·b + c",
       {{MULADD_V, "yz", {Src::Const(0), Src::Const(1), Src::Const(2)}}, {ADD_V, "x", {Src::Const(0), Src::Const(2)}}},
       MULADD_V,
       MergeAddIntoMulAdd},
      {"-a + c over -a·b + c",
       {{MULADD_V, "yz", {Src::Const(0, "xyzw", true), Src::Const(1), Src::Const(2)}},
        {ADD_V, "x", {Src::Const(0, "xyzw", true), Src::Const(2)}}},
       MULADD_V,
       MergeAddIntoMulAdd},
      {"t·-u + v over -t",
       {{MOV_V, "x", {Src::Const(0, "xyzw", true)}},
        {MULADD_V, "y", {Src::Const(0), Src::Const(1, "xyzw", true), Src::Const(2)}}},
       MULADD_V,
       MergeMoveIntoMulAdd},
      {"t·u + v over v",
       {{MOV_V, "zw", {Src::Const(2)}}, {MULADD_V, "xy", {Src::Const(0), Src::Const(1), Src::Const(2)}}},
       MULADD_V,
       MergeMoveIntoMulAdd,
       false,
       true},
      {"t·u + v over -v: the sign differs",
       {{MOV_V, "zw", {Src::Const(2, "xyzw", true)}}, {MULADD_V, "xy", {Src::Const(0), Src::Const(1), Src::Const(2)}}},
       NONE,
       MergeMoveIntoMulAdd},
      {"p + s over p",
       {{MOV_V, "zw", {Src::Const(3)}}, {ADD_V, "xy", {Src::Previous(), Src::Const(1)}}},
       ADD_V,
       AbsorbPassThroughChannels,
       true,
       true},
      {"-p·-s over p",
       {{MOV_V, "zw", {Src::Const(3)}}, {MUL_V, "x", {Src::Previous("z___"), Src::Const(1, "xyzw", true)}}},
       NONE,
       AbsorbPassThroughChannels},
      {"p·s + t over p",
       {{MOV_V, "yzw", {Src::Const(3)}}, {MULADD_V, "x", {Src::Previous("w___"), Src::Const(1), Src::Const(2)}}},
       MULADD_V,
       AbsorbPassThroughChannels,
       true,
       true},
      // The constants of a partial write become the literal channels of a MIX.
      {"t.xy over (0, 1) in zw",
       {{MOV_V, "zw", {Src::Vector(0, 0, 0, 1)}}, {MOV_V, "xy", {Src::Const(0)}}},
       MIX,
       MixFromPartialWrite},
      {"(1, 0) in xy over t",
       {{MOV_V, "zw", {Src::Const(1)}}, {MOV_V, "xy", {Src::Vector(1, 0, 0, 0)}}},
       MIX,
       MixFromPartialWrite,
       true},
      {"a·b over 0 in w",
       {{MOV_V, "w", {Src::Splat(0)}}, {MUL_V, "xyz", {Src::Const(0), Src::Const(1)}}},
       MIX,
       MixFromPartialWrite},
      {"t over 2.0, which the word cannot hold",
       {{MOV_V, "zw", {Src::Splat(2)}}, {MOV_V, "xy", {Src::Const(0)}}},
       NONE,
       MixFromPartialWrite},
      {"-t over (0, 1)",
       {{MOV_V, "zw", {Src::Vector(0, 0, 0, 1)}}, {MOV_V, "xy", {Src::Const(0, "xyzw", true)}}},
       NONE,
       MixFromPartialWrite},
      // A MIX as the value continued: the operation computes its constants, or reads a move of it.
      {"a·b over MIX(t, 1.0 in y, 0.0 in z)",
       {{MIX, "xyzw", {Src::Const(0).at("xw"), Src::Splat(1).at("y"), Src::Splat(0).at("z")}},
        {MUL_V, "x", {Src::Const(1), Src::Const(2)}}},
       MUL_V,
       NoMixPreviousValue},
      {"a + b over MIX(t, 1.0 in yz)",
       {{MIX, "xyzw", {Src::Const(0).at("w"), Src::Splat(1).at("yz")}}, {ADD_V, "x", {Src::Const(1), Src::Const(2)}}},
       ADD_V,
       NoMixPreviousValue},
      {"a·-b + c over MIX(0.0 in yzw)",
       {{MIX, "yzw", {Src::Splat(0)}}, {MULADD_V, "x", {Src::Const(1), Src::Const(2, "xyzw", true), Src::Const(3)}}},
       MULADD_V,
       NoMixPreviousValue},
      {"a·b over MIX(t, 2.0 in y): a move of the MIX",
       {{MIX, "xyzw", {Src::Const(0).at("xzw"), Src::Splat(2).at("y")}}, {MUL_V, "x", {Src::Const(1), Src::Const(2)}}},
       MUL_V,
       NoMixPreviousValue,
       true},
      {"-a + -b over MIX(t, 1.0 in y): a move of the MIX",
       {{MIX, "xyzw", {Src::Const(0).at("xzw"), Src::Splat(1).at("y")}},
        {ADD_V, "x", {Src::Const(1, "xyzw", true), Src::Const(2, "xyzw", true)}}},
       ADD_V,
       NoMixPreviousValue,
       true},
  };
  ExpectMerges(kCases);
}

TEST(PartialWriteMerges, OnlyTheTargetsThatAskForThemMerge) {
  for (const DeviceClass deviceClass : {DeviceClass::Vorn1, DeviceClass::Vorn2, DeviceClass::Yolt7}) {
    MixGraph t(ProgramKind::Pixel, deviceClass);
    // Only build uses this case. ExpectMerges is not involved, so the NONE is never compared and
    // the refusal is checked directly below.
    const MergeCase c = {"", {{MOV_V, "yzw", {Src::Const(1)}}, {MOV_V, "x", {Src::Const(0)}}}, NONE};
    EXPECT_FALSE(MergePartialWrites(*c.build(t))) << int(deviceClass);
  }
}

/// Offers every partial write to each merge once the peephole pass is done, as the class-3 hooks do.
struct MergeEveryPartialWrite {
  // The hook is called with the name of a pass, and everything but the peephole pass is ignored.
  void operator()(std::string_view pass, FlowGraph& graph) {
    if (pass != "PeepholePass") return;
    // Collected before anything is changed, since the merges alter instructions that the walk over
    // the graph would still have to visit.
    std::vector<IRInst*> writes;
    graph.forEachInstruction([&](IRInst* inst) {
      if (inst->hasPrevValue()) writes.push_back(inst);
    });
    constexpr bool (*kMerges[])(IRInst&) = {SelectMerge,        MergePartialWrites,  MergeAddPartialWrites,
                                            MergeAddIntoMulAdd, MergeMoveIntoMulAdd, AbsorbPassThroughChannels};
    for (IRInst* inst : writes) {
      for (const auto merge : kMerges) {
        // Checked again before each merge, because an earlier one may have removed this write or
        // made it a full write that continues nothing. The merges behind it then have nothing to
        // work on.
        if (!inst->isLive() || !inst->hasPrevValue()) break;
        merges += merge(*inst);
      }
    }
    // Then, last, what is left of partial writes becomes MIX instructions, and none is continued or read by a phi.
    std::vector<std::pair<IRInst*, int>> reads;
    // Sources are numbered from 1, and each read is kept as a user with an index, not as the
    // definition it names, because the rewrites below can change that definition.
    graph.forEachInstruction([&](IRInst* user) {
      for (int i = 1; i <= user->lastSource(); ++i) reads.push_back({user, i});
    });
    for (const auto& [user, i] : reads) {
      // A rewrite made for an earlier pair may have removed this user or left it with fewer
      // sources, so both are checked before the index is used.
      IRInst* def = user->isLive() && i <= user->lastSource() ? user->sourceDef(i) : nullptr;
      if (def && def->isLive()) merges += MakeMixFromPartialWrite(user, i, *def);
      // Looked up afresh, since the lowering above may have put another instruction into this
      // source or changed the user itself.
      def = user->isLive() && i <= user->lastSource() ? user->sourceDef(i) : nullptr;
      if (def && def->isLive()) merges += ResolveMixPreviousValue(user, i, *def);
    }
  }
  // A reference, because the hook is handed to the compiler as a temporary: the count has to reach
  // the test's own variable and add up over all seeds.
  int& merges;
};

TEST(PartialWriteMerges, RandomProgramsKeepTheirOutputsWithEveryPartialWriteMerged) {
  const test::SeedRange seeds(48);
  int merges = 0, compiled = 0;
  for (uint32_t seed = seeds.first; seed < seeds.end; ++seed) {
    test::CheckedCompiler compiler(DeviceClass::Vorn3);
    // The pixel compiler's own hook would make the MIX instructions first.
    compiler.context.suppressedOptions = {Option::MixLowering};
    compiler.alsoRun = MergeEveryPartialWrite{merges};
    // Odd seeds give vertex programs and even ones fragment programs, which also decides the
    // nesting below: seed 5 is a vertex program with nesting 0, seed 6 a fragment program with
    // nesting 3.
    const il::Stage stage = seed % 2 ? il::Stage::Vertex : il::Stage::Fragment;
    // The class-3 vertex compiler runs no loops yet: its programs are straight-line code.
    const test::IlGeneratorOptions options = {
        .stage = stage, .nesting = seed % 2 ? 0 : 3, .integers = false, .relativeAddressing = false};
    // A check that does not succeed is merely left out of the count. What ends the test is a fault
    // reported by the compiler wrapper, asserted next.
    compiled += static_cast<bool>(compiler.check(test::GenerateIl(seed, options), seed));
    ASSERT_EQ(compiler.fault(), "") << "seed " << seed;
  }
  // Without these two floors the test would also pass if nearly all programs were turned away, or
  // if the merges hardly ever applied. At least 29 programs must pass their check and at least 101
  // rewrites must be made.
  EXPECT_GT(compiled, 28);
  EXPECT_GT(merges, 100) << compiled;
}

}  // namespace
}  // namespace vek::sc
