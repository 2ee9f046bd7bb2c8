/*
 * Puts IL programs through translation alone and checks the graph that comes out, mostly by
 * evaluating it. A fixture encodes and translates its program on construction and keeps either a
 * graph that went through the verifier or the error that stopped it, so tests look at the error
 * before they run the machine. Expected values come from hand-computed cases, from numbers worked
 * out in the test, or from an IL reference that is given the same constants and inputs as the
 * graph's machine. Other tests look at the shape of the graph, through its printed listing or the
 * kinds of its blocks.
 */
#include <gtest/gtest.h>

#include "base/text.h"
#include "il/codec.h"
#include "il/disassemble.h"
#include "sc/ir/printer.h"
#include "sc/ir/verifier.h"
#include "sc/ir_evaluator.h"
#include "sc/test_compiler.h"
#include "sc/translate/translate.h"
#include "support/il_cases.h"
#include "support/il_generator.h"
#include "support/il_reference.h"
#include "support/il_text.h"
#include "support/seed_range.h"

namespace vek::test {
namespace {

using sc::CompileError;
using sc::RegFile;

/// A program's graph as translation leaves it, and a machine to run it on.
struct Translated : TestGraph {
  // Translation happens here, so a test sets the remaining inputs on `machine` afterwards and then
  // runs it. Constants go to the machine by index: the first becomes c0, the next c1.
  Translated(const il::Program& program, std::span<const Vec4> constants = {})
      : TestGraph(program.stage == il::Stage::Vertex    ? ProgramKind::Vertex
                  : program.stage == il::Stage::Compute ? ProgramKind::Compute
                                                        : ProgramKind::Pixel),
        tokens(il::Encode(program)) {
    // The base class began the stage with a request over no tokens. The request only views the
    // tokens, so they are a member, which lives as long as the graph does.
    input.tokens = tokens;
    for (int n = 0; n < std::ssize(constants); ++n) machine.set(RegFile::FloatConst, n, constants[n]);
    try {
      sc::TranslateIlProgram(graph);
      EXPECT_EQ(VerifyGraph(graph), "") << ToString(graph);
    } catch (const sc::CompileFailure& failure) {
      // The failure is kept rather than reported, so that a test can expect a particular error.
      // The throw also skips the verifier, and the graph may be half built: nothing should run it
      // unless `error` is None.
      error = failure.error;
    }
  }

  // Registers other than texture coordinates and the position are read as colours under their own
  // number, so a test must ask only for registers that its stage writes.
  Vec4 result(const il::Register& reg) {
    if (reg.type == il::RegisterType::TexCoord) return machine.output(RegFile::TexCoord, reg.number);
    return machine.output(reg.type == il::RegisterType::Pos ? RegFile::Position : RegFile::Color, reg.number);
  }
  int count(sc::BlockKind kind) const {
    int found = 0;
    for (const sc::IRBlock* block : graph.blocks()) found += block->is(kind);
    return found;
  }

  il::Tokens tokens;
  CompileError error = CompileError::None;
  IrMachine machine;
};

TEST(Translate, HandComputedCasesHoldInBothStages) {
  for (il::Stage stage : {il::Stage::Vertex, il::Stage::Fragment}) {
    for (const IlCase& c : IlCases()) {
      Translated translated(IlCaseProgram(c, stage), kIlCaseConstants);
      // This stops the test rather than only noting the failure, because the run below needs a
      // complete graph.
      ASSERT_EQ(translated.error, CompileError::None) << c;
      translated.machine.run(translated.graph);
      const Vec4 result = translated.result(IlCaseOutput(stage));
      EXPECT_TRUE(NearlyEqual(result, c.expected)) << c << "\n"
                                                   << testing::PrintToString(result) << "\n"
                                                   << ToString(translated.graph);
    }
  }
}

TEST(Translate, RandomProgramsMatchTheReference) {
  const SeedRange seeds(200);
  for (uint32_t seed = seeds.first; seed < seeds.end; ++seed) {
    const bool vertex = seed % 2;
    // Odd seeds make vertex programs and even ones fragment programs. A multiple of 4 is even, so
    // kills are asked for only in fragment programs.
    const GeneratedIl generated =
        GenerateIl(seed, {.stage = vertex ? il::Stage::Vertex : il::Stage::Fragment, .kills = seed % 4 == 0});
    Translated translated(generated.program, generated.constants);
    ASSERT_EQ(translated.error, CompileError::None) << il::Disassemble(generated.program);

    IlReference reference;
    for (int n = 0; n < std::ssize(generated.constants); ++n)
      reference.set({il::RegisterType::ConstFloat, n}, generated.constants[n]);
    for (const il::Register& input : generated.inputs) {
      // The value depends on both the seed and the register: seed 3 with input 2 asks for number
      // 50. The reference and the machine must receive the same one, or their outputs would differ
      // without any fault in translation.
      const Vec4 value = GeneratedInput(16 * seed + input.number);
      reference.set(input, value);
      translated.machine.set(vertex ? RegFile::VertexInput : RegFile::TexCoord, input.number, value);
    }
    reference.run(generated.program);
    translated.machine.run(translated.graph);

    // Whether the pixel was killed is compared first. When both sides killed it, its outputs are
    // not compared; otherwise they must be equal, without the tolerance that the hand-computed
    // cases get.
    ASSERT_EQ(translated.machine.killed, reference.killed) << "seed " << seed;
    if (reference.killed) continue;
    for (const il::Register& output : generated.outputs) {
      ASSERT_EQ(translated.result(output), reference.get(output))
          << "seed " << seed << "\n"
          << il::Disassemble(generated.program) << ToString(translated.graph);
    }
  }
}

TEST(Translate, LeavesOutTheArithmeticThatNothingReads) {
  struct Case {
    const char* body;
    /// The products that translation makes.
    int products;
  };
  // In the first row the add overwrites the first product, r3 is never read, and r2 is read only
  // to make r3, so all three products go. In the second, the move replaces x alone and the product
  // still supplies y, z and w, so it stays.
  constexpr Case kCases[] = {
      // Overwritten unread, and a chain that nothing reads at the end.
      {"mul r1, texcoord0, c0; add r1, texcoord0, c1; mul r2, r1, c1; mul r3, r2, c0; mov r0, r1", 0},
      // What a partial write leaves shows through.
      {"mul r0, texcoord0, c0; mov r0.x___, c1", 1},
      // y is read after x is written again; then nothing reads y.
      {"mul r1.xy__, texcoord0, c0; mov r1.x___, c1; mov r0, r1.yyyy", 1},
      {"mul r1.xy__, texcoord0, c0; mov r1.x___, c1; mov r0, r1.xxxx", 0},
      // The write that replaces it reads it first.
      {"mul r1, texcoord0, c0; add r1, r1, c1; mov r0, r1", 1},
      // Anything but arithmetic may read it.
      {"mul r1, texcoord0, c0; kill texcoord0; mov r0, c1", 1},
  };
  const std::vector<Vec4> constants = {{1, 2, -3, 4}, {0.5f, -1, 2, 0.25f}};
  for (const Case& c : kCases) {
    // The closing move reads the whole of r0, which makes r0 the one register in these bodies that
    // is still wanted at the end.
    const il::Program program =
        AssembleIl(std::string("fragment; dclinput(0xff) texcoord0;") + c.body + "; mov pcolor0, r0");
    Translated translated(program, constants);
    ASSERT_EQ(translated.error, CompileError::None) << c.body;
    const std::string listing = ToString(translated.graph);
    int products = 0;
    // Products are counted as occurrences of the opcode's name in the listing, so the count
    // depends on how the printer spells it.
    for (size_t at = listing.find("MUL_V"); at != std::string::npos; at = listing.find("MUL_V", at + 1)) ++products;
    EXPECT_EQ(products, c.products) << c.body << "\n" << listing;

    IlReference reference;
    for (int n = 0; n < std::ssize(constants); ++n) reference.set(il::Constant(n), constants[n]);
    const Vec4 coordinate = {1, 2, 3, 4};
    reference.set({il::RegisterType::TexCoord}, coordinate);
    translated.machine.set(RegFile::TexCoord, 0, coordinate);
    reference.run(program);
    translated.machine.run(translated.graph);
    // The count alone would not notice a product dropped while something still needed it, so the
    // colour is compared with the reference as well.
    EXPECT_EQ(translated.result({il::RegisterType::PColor}), reference.get({il::RegisterType::PColor})) << c.body;
  }
}

TEST(Translate, KnownBranchesAndSinglePassLoopsLeaveNoBlocks) {
  // Each construct has an outcome known from the program itself: b0 is defined as 0, so the first
  // arm never runs; 1 < 2 always holds, so the second always does; and the loop breaks at the end
  // of its first pass.
  const Translated translated(
      AssembleIl("vertex; defb b0, 0; def c1, 1, 2, 0, 0; mov r0, c0; ifnz b0; mov r0, c2; endif;"
                 "ifc(lt) c1.x, c1.y; whileloop; add r0, r0, c0; break; endloop; endif; mov pos0, r0"));
  ASSERT_EQ(translated.error, CompileError::None);
  EXPECT_EQ(translated.count(sc::BlockKind::IfHeader), 0);
  EXPECT_EQ(translated.count(sc::BlockKind::LoopHeader), 0);
}

TEST(Translate, ThreadsFindTheirNumbersInTheRunningNumber) {
  // Each group is padded to whole waves of 64 threads.
  const struct {
    int threads;
    // With 200 threads a group takes 256 running numbers, so number 1000 is 3 * 256 + 232: group
    // 3, thread 232. That thread lies in the padding, past the group's 200, and is still numbered.
    uint32_t running, group, inGroup;
  } kCases[] = {
      {64, 0, 0, 0},
      {64, 200, 3, 8},
      {96, 127, 0, 127},
      {96, 128, 1, 0},
      {192, 575, 2, 191},
      {200, 1000, 3, 232},
      {200, 256 * 4000 + 5, 4000, 5},
      {1000, 1023, 0, 1023},
      {1000, 1024 * 70000 + 1023, 70000, 1023},
  };
  for (const auto& c : kCases) {
    const std::string text = Format(
        "compute; dclthreads(1) %d; mov g0[0].x, tid0; mov g0[0].y, groupid0;"
        "mov g0[0].z, abstid0",
        c.threads);
    Translated translated(AssembleIl(text));
    ASSERT_EQ(translated.error, CompileError::None) << text;
    translated.machine.values[{RegFile::Physical, 0}] = {c.running, 0, 0, 0};
    translated.machine.run(translated.graph);
    // The absolute number counts the declared threads, not the padded ones: for 200 threads at
    // 1000 it is 3 * 200 + 232 = 832.
    const IrMachine::Bits expected = {c.inGroup, c.group, c.group * c.threads + c.inGroup};
    const auto stored = translated.machine.memory[{0, 0}];
    // The program stores x, y and z only, so the fourth component is left out of the comparison.
    EXPECT_EQ(std::vector(stored.begin(), stored.begin() + 3), std::vector(expected.begin(), expected.begin() + 3))
        << text << " at " << c.running << "\n"
        << ToString(translated.graph);
  }
}

TEST(Translate, RefusesWhatItCannotTranslate) {
  // Every subroutine calls the next one twice, so func 30 is reached 2^29 times. The calls nest
  // only 30 deep, less than the chain of 32 that is accepted below, so it is the doubling that
  // gets this program refused.
  std::string doubling = "vertex; call 1; mov pos0, r0; endmain;";
  for (int n = 1; n < 30; ++n) doubling += Format("func %d; call %d; call %d; ret;", n, n + 1, n + 1);
  doubling += "func 30; ret";
  // Each subroutine calls the next, `depth` of them in all.
  const auto chain = [](int depth) {
    std::string text = "vertex; call 1; mov pos0, r0; endmain;";
    for (int n = 1; n < depth; ++n) text += Format("func %d; add r0, r0, c0; call %d; ret;", n, n + 1);
    return text + Format("func %d; mov r0, c1; ret", depth);
  };

  // The chains of 32 and 33 sit on either side of the depth limit. The subroutine that calls
  // itself is a different error from one that nests too deep.
  const std::pair<std::string, CompileError> kCases[] = {
      {"vertex; endif; mov pos0, c0", CompileError::Internal},
      {"vertex; mov pos0, c0; mov pcolor0, c0", CompileError::UnmappedOperand},
      {"fragment; mov texcoord0, c0", CompileError::UnmappedOperand},
      {"vertex; mov pos0, c[loop+1]", CompileError::BadRelativeAddress},
      {"vertex; call 1; mov pos0, c0; endmain; func 1; call 1; ret", CompileError::Internal},
      {doubling, CompileError::ProgramTooLong},
      {chain(32), CompileError::None},
      {chain(33), CompileError::ProgramTooLong},
  };
  for (const auto& [text, error] : kCases) EXPECT_EQ(Translated(AssembleIl(text)).error, error) << text;
}

}  // namespace
}  // namespace vek::test
