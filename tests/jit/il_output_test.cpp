#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "il/codec.h"
#include "il/disassemble.h"
#include "jit/compiler_hook.h"
#include "jit_fixture.h"
#include "sc/compiler_context.h"
#include "sc/targets/il/il_record_writer.h"
#include "sc/test_compiler.h"
#include "support/il_cases.h"
#include "support/il_generator.h"
#include "support/il_reference.h"
#include "support/il_text.h"
#include "support/seed_range.h"

namespace vek::test {
namespace {

/// The program's declarations with the records behind them, each output where the records' numbering puts it.
il::Program RunnableRecords(const il::Program& original, const il::Program& records) {
  il::Program program{.stage = original.stage};
  for (const il::Instruction& instruction : original.instructions) {
    if (instruction.isDeclaration() && instruction.opcode != il::Opcode::DefLiteral)
      program.instructions.push_back(instruction);
  }
  for (il::Instruction record : records.instructions) {
    if (record.dest.reg.type == il::RegisterType::VOutput) {
      const std::optional<il::Register> output = sc::RecordOutputRegister(record.dest.reg.number);
      EXPECT_TRUE(output) << il::Disassemble(record);
      if (output) record.dest.reg = *output;
    }
    program.instructions.push_back(record);
  }
  return program;
}

/// Compiles a program for IL output with the request that the processor's path makes; fails the test when the compile
/// fails.
il::Program CompileToRecords(const il::Program& program, bool relaxedFloat = false) {
  TestHost host(DeviceClass::IlOutput);
  sc::CompilerContext context(host.record);
  const il::Tokens tokens = il::Encode(program);
  ShaderCompileInput input = jit::HookCompileRequest({tokens});
  ShaderCompilerSetOption(input.flags, RequestFlag::RelaxedFloat, relaxedFloat);
  ShaderCompileOutput output;
  const sc::CompileError error = context.compile(input, output);
  EXPECT_EQ(error, sc::CompileError::None) << il::Disassemble(program);
  if (error != sc::CompileError::None) return {};
  return RunnableRecords(program, std::get<il::Program>(output.record));
}

constexpr Road kRoads[] = {Road::Interpreter, Road::GeneratedCode};

TEST(IlOutputRecords, EveryIlCaseGivesItsValue) {
  constexpr il::Register kPosition{il::RegisterType::Pos};
  std::vector<Vec4> constants(kIlCaseConstants.begin(), kIlCaseConstants.end());
  for (const IlCase& ilCase : IlCases()) {
    const il::Program program = IlCaseProgram(ilCase, il::Stage::Vertex);
    const il::Program records = CompileToRecords(program);
    if (records.instructions.empty()) continue;
    for (const Road road : kRoads) {
      JitProgramRun run(records, constants, 0, road);
      ASSERT_EQ(run.run(4), jit::JitResult::Ok) << ilCase;
      const Vec4 got = run.output(kPosition, 0);
      EXPECT_TRUE(NearlyEqual(got, ilCase.expected))
          << ilCase << ": " << got[0] << " " << got[1] << " " << got[2] << " " << got[3] << "\n"
          << il::Disassemble(records);
    }
  }
}

// No boolean constant is set here. The compiler turns an if whose first arm is empty into one that runs its arm where
// the boolean is clear, and the records put that arm behind an else.
TEST(IlOutputRecords, AStaticIfOnAClearBooleanRunsItsElseArm) {
  constexpr il::Register kPosition{il::RegisterType::Pos};
  const il::Program program =
      AssembleIl("vertex; dclv v0; mov r0, v0; ifnz b3; else; add r0, r0, r0; endif; mov pos0, r0");
  IlReference reference;
  reference.set({il::RegisterType::Vertex, 0}, {1, 2, 3, 4});
  reference.run(program);
  const il::Program records = CompileToRecords(program);
  for (const Road road : kRoads) {
    JitProgramRun run(records, {}, 0, road);
    run.setInput(0, {{1, 2, 3, 4}});
    ASSERT_EQ(run.run(1), jit::JitResult::Ok);
    EXPECT_EQ(run.output(kPosition, 0), reference.get(kPosition)) << il::Disassemble(records);
  }
}

// Each lane has inputs of its own, so the flow that the records keep goes different ways in the four lanes. The
// flow shapes give the compiler loops to count in integer registers of its own, of which this path has few.
TEST(IlOutputRecords, GeneratedProgramsGiveTheOutputsOfTheProgram) {
  constexpr uint32_t kVertices = 7;
  constexpr IlGeneratorOptions kFamilies[] = {{.stage = il::Stage::Vertex},
                                              {.stage = il::Stage::Vertex, .flowShapes = true}};
  const SeedRange seeds(300, 1);
  for (const IlGeneratorOptions& family : kFamilies)
    for (uint32_t seed = seeds.first; seed < seeds.end; ++seed) {
      const GeneratedIl generated = GenerateIl(seed, family);
      const il::Program records = CompileToRecords(generated.program);
      if (records.instructions.empty()) continue;
      for (const Road road : kRoads) {
        JitProgramRun run(records, generated.constants, 0, road);
        SetGeneratedInputs(run, generated, seed, kVertices);
        ASSERT_EQ(run.run(kVertices), jit::JitResult::Ok) << seed;
        ASSERT_TRUE(NearlyTheGeneratedReference(run, generated, seed, kVertices))
            << "seed " << seed << " road " << static_cast<int>(road) << "\n"
            << il::Disassemble(generated.program) << "\nrecords:\n"
            << il::Disassemble(records);
      }
    }
}

// With the hook, generated code runs what the compiler made of the program: the product of the literals is folded.
TEST(IlOutputRecords, TheCompilerHookPreparesTheStageProgramsOfGeneratedCode) {
  constexpr il::Register kPosition{il::RegisterType::Pos};
  const il::Program folded =
      AssembleIl("vertex; dclv v0; defliteral l0, 2.0, 2.0, 2.0, 2.0; mul r1, l0, l0; mul r0, v0, r1; mov pos0, r0");
  const auto products = [](JitProgramRun& run) {
    return std::count_if(run.stage().instructions.begin(), run.stage().instructions.end(),
                         [](const jit::IlInstruction& ins) { return ins.opcode == il::Opcode::Mul; });
  };
  JitProgramRun hooked(folded, {}, jit::kCompileHookSelectA, Road::GeneratedCode);
  JitProgramRun plain(folded, {}, 0, Road::GeneratedCode);
  EXPECT_LT(products(hooked), 2);
  EXPECT_EQ(products(plain), 2);
  hooked.setInput(0, {{1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}});
  ASSERT_EQ(hooked.run(4), jit::JitResult::Ok);
  EXPECT_EQ(hooked.output(kPosition, 3), (Vec4{4, 8, 12, 16}));

  std::vector<Vec4> constants(kIlCaseConstants.begin(), kIlCaseConstants.end());
  for (const IlCase& ilCase : IlCases()) {
    JitProgramRun run(IlCaseProgram(ilCase, il::Stage::Vertex), constants, jit::kCompileHookSelectA,
                      Road::GeneratedCode);
    ASSERT_EQ(run.run(4), jit::JitResult::Ok) << ilCase;
    EXPECT_TRUE(NearlyEqual(run.output(kPosition, 2), ilCase.expected)) << ilCase;
  }
}

/// Runs `records` over `inputs` on every jit road this processor has, and hands each road's positions to `check`.
template <class Check>
void RunOnEveryRoad(const il::Program& records, const std::vector<Vec4>& inputs, Check check,
                    const std::vector<Vec4>& constants = {}) {
  constexpr il::Register kPosition{il::RegisterType::Pos};
  std::vector<Road> roads = {Road::Interpreter, Road::GeneratedCode, Road::SseOnlyCode};
  if (HasPackedFloats()) roads.push_back(Road::TwoLaneCode);
  for (const Road road : roads) {
    JitProgramRun run(records, constants, 0, road);
    run.setInput(0, inputs);
    ASSERT_EQ(run.run(static_cast<uint32_t>(inputs.size())), jit::JitResult::Ok);
    for (uint32_t v = 0; v < inputs.size(); ++v)
      check(run.output(kPosition, v), v,
            testing::Message() << "road " << static_cast<int>(road) << " vertex " << v << "\n"
                               << il::Disassemble(records));
  }
}

// LIT of an operand known only at the run, through the compiler and on each road: z is y^w where x is positive, with
// 0^0 = 1, as the GPUs give it.
TEST(IlOutputRecords, LitOfAnInputFollowsTheLightingRule) {
  constexpr std::pair<Vec4, Vec4> kCases[] = {
      {{0.25f, 0, 0, 0}, {1, 0.25f, 1, 1}},
      {{0.5f, -0.5f, 0, 0}, {1, 0.5f, 1, 1}},
      {{0.5f, 0.25f, 9, 2}, {1, 0.5f, 0.0625f, 1}},
      {{-0.5f, 0.5f, 0, 1}, {1, 0, 0, 1}},
  };
  std::vector<Vec4> inputs;
  for (const auto& [input, lit] : kCases) inputs.push_back(input);
  RunOnEveryRoad(CompileToRecords(AssembleIl("vertex; dclv v0; lit r0, v0; mov pos0, r0")), inputs,
                 [&](const Vec4& got, uint32_t v, const testing::Message& where) {
                   EXPECT_TRUE(NearlyEqual(got, kCases[v].second))
                       << got[0] << " " << got[1] << " " << got[2] << " " << got[3] << " at " << where;
                 });
}

// POW of operands known only at the run: the compiler takes it through the logarithm, where 0^0 must still be 1.
TEST(IlOutputRecords, PowOfInputsGivesOneForThePowerZero) {
  constexpr std::pair<Vec4, float> kCases[] = {
      {{0, 0, 0, 0}, 1}, {{0, 2, 0, 0}, 0}, {{2, 0, 0, 0}, 1}, {{4, 0.5f, 0, 0}, 2}, {{2, -1, 0, 0}, 0.5f},
  };
  std::vector<Vec4> inputs;
  for (const auto& [input, power] : kCases) inputs.push_back(input);
  RunOnEveryRoad(CompileToRecords(AssembleIl("vertex; dclv v0; pow r0, v0.x, v0.y; mov pos0, r0")), inputs,
                 [&](const Vec4& got, uint32_t v, const testing::Message& where) {
                   EXPECT_NEAR(got[0], kCases[v].second, 1e-5f) << where;
                 });
}

// A whole exponent gives its power of two exactly on every road, as the GPU gives it, so that a program may take
// the floor of it: in exp, exp_vec, the z of exp_part, and pow with the base 2. Between the whole numbers the series
// holds its precision.
TEST(IlOutputRecords, WholeExponentsGiveExactPowersOfTwo) {
  constexpr float kExponents[] = {0, 1, 3, 7, 23, -1, -4, -126, 0.5f, 2.25f};
  std::vector<Vec4> inputs;
  for (const float e : kExponents) inputs.push_back({e, 2, 0, 0});
  RunOnEveryRoad(CompileToRecords(AssembleIl("vertex; dclv v0; exp r0.x, v0.x; exp_vec r0.y, v0.x; exp_part r1, v0.x; "
                                             "mov r0.z, r1.z; pow r0.w, v0.y, v0.x; mov pos0, r0")),
                 inputs, [&](const Vec4& got, uint32_t v, const testing::Message& where) {
                   const float want = std::exp2(kExponents[v]);
                   for (int c = 0; c < 4; ++c) {
                     if (kExponents[v] == std::floor(kExponents[v]) && c < 3)
                       EXPECT_EQ(got[c], want) << "component " << c << " at " << where;
                     else
                       EXPECT_NEAR(got[c], want, want * 1e-6f) << "component " << c << " at " << where;
                   }
                 });
}

// The products of an infinity and 0, in the program as it stands and in the records that the compiler makes of it:
// zero wins, as on the GPU's vertex units. The matrix product reads the identity from the constants, whose zeros meet
// the infinity. Where the control asks for IEEE's products they give NaN, and a NaN loses to a number in `max` and
// `min`: the compiler keeps those strict rules for the processor, unless the request relaxes them, when zero wins
// again and the extremes meet that zero.
TEST(IlOutputRecords, ZeroTimesAnInfinityIsZeroUnlessTheProductIsIeees) {
  constexpr float kInfinity = std::numeric_limits<float>::infinity(), kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr struct {
    const char* body;
    Vec4 expected;
    Vec4 relaxed;
  } kCases[] = {
      {"mul r0, v0.x, v0.y", {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"mad r0, v0.y, v0.x, v0.z", {0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}},
      {"dp3 r0, v0.xzwx, v0.ywwx", {5, 5, 5, 5}, {5, 5, 5, 5}},
      {"dp4 r0, v0, v0.yxzw", {4.25f, 4.25f, 4.25f, 4.25f}, {4.25f, 4.25f, 4.25f, 4.25f}},
      {"lrp r0, v0.x, v0.y, v0.z", {0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}},
      {"mmul r0, v0, c0", {0, kInfinity, 0.5f, 2}, {0, kInfinity, 0.5f, 2}},
      {"mul(0x1) r0, v0.x, v0.y", {kNan, kNan, kNan, kNan}, {0, 0, 0, 0}},
      {"mad(0x1) r0, v0.y, v0.x, v0.z", {kNan, kNan, kNan, kNan}, {0.5f, 0.5f, 0.5f, 0.5f}},
      {"dp3(0x1) r0, v0.xzwx, v0.ywwx", {kNan, kNan, kNan, kNan}, {5, 5, 5, 5}},
      {"dp4(0x1) r0, v0, v0.yxzw", {kNan, kNan, kNan, kNan}, {4.25f, 4.25f, 4.25f, 4.25f}},
      {"mul(0x1) r1, v0.x, v0.y; max(0x1) r0.xy, v0.z, r1; min(0x1) r0.zw, v0.w, r1",
       {0.5f, 0.5f, 2, 2},
       {0.5f, 0.5f, 0, 0}},
  };
  const std::vector<Vec4> identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  const std::vector<Vec4> inputs = {{0, kInfinity, 0.5f, 2}};
  for (const auto& c : kCases) {
    const il::Program program = AssembleIl(std::string("vertex; dclv v0; ") + c.body + "; mov pos0, r0");
    enum class Form { AsItStands, Compiled, CompiledRelaxed };
    for (const Form form : {Form::AsItStands, Form::Compiled, Form::CompiledRelaxed}) {
      const Vec4& expected = form == Form::CompiledRelaxed ? c.relaxed : c.expected;
      const auto check = [&](const Vec4& got, uint32_t, const testing::Message& where) {
        for (unsigned k = 0; k < 4; ++k) {
          EXPECT_TRUE(std::isnan(expected[k]) ? std::isnan(got[k]) : got[k] == expected[k])
              << c.body << " (form " << static_cast<int>(form) << "): component " << k << " is " << got[k] << " at "
              << where;
        }
      };
      RunOnEveryRoad(form == Form::AsItStands ? program : CompileToRecords(program, form == Form::CompiledRelaxed),
                     inputs, check, identity);
    }
  }
}

// With the hook the compiler makes each part of a split program itself, keeping what the position needs in one and the
// rest in the other; a switch, which the analysis cannot split, splits that way too. Generated programs keep their
// outputs when split so.
TEST(IlOutputRecords, TheCompilerMakesThePartsOfASplitProgram) {
  constexpr il::Register kPosition{il::RegisterType::Pos}, kColor{il::RegisterType::PriColor};
  constexpr uint32_t kSplit = jit::kCompileHookSelectA | jit::kCompileSplitStages;
  const il::Program switched = AssembleIl(
      "vertex; dclv v0; dclv v1; defliteral l0, 0, 1, 0, 0; ftoi r1, v1; mov r2, c1; switch r1.x; case l0.x;"
      " add r2, r2, c0; break; default; mul r2, r2, c0; break; endswitch; mul pos0, v0, c0; mov pricolor0, r2");
  JitProgramRun plain(switched, {{0.5f, 0.25f, 0.125f, 1}, {0.25f, 0.5f, 0.75f, 1}}, jit::kCompileSplitStages,
                      Road::GeneratedCode);
  EXPECT_FALSE(plain.split());
  JitProgramRun parts(switched, {{0.5f, 0.25f, 0.125f, 1}, {0.25f, 0.5f, 0.75f, 1}}, kSplit, Road::GeneratedCode);
  ASSERT_TRUE(parts.split());
  for (const jit::IlInstruction& ins : parts.variant().stages[1]->instructions)
    EXPECT_NE(ins.opcode, il::Opcode::Switch);
  parts.setInput(0, {{2, 4, 8, 1}, {2, 4, 8, 1}, {2, 4, 8, 1}, {2, 4, 8, 1}});
  parts.setInput(1, {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}});
  ASSERT_EQ(parts.run(4), jit::JitResult::Ok);
  for (uint32_t vertex = 0; vertex < 4; ++vertex) {
    EXPECT_EQ(parts.output(kPosition, vertex), (Vec4{1, 1, 1, 1})) << vertex;
    // c1 + c0 for case 0, c1 * c0 by default, as bytes.
    const Vec4 expected = vertex % 2 ? Vec4{0.125f, 0.125f, 0.09375f, 1} : Vec4{0.75f, 0.75f, 0.875f, 1};
    const std::array<uint8_t, 4> color = parts.colorOutput(kColor, vertex);
    for (unsigned c = 0; c < 4; ++c) EXPECT_NEAR(color[c], expected[c] * 255, 1) << vertex << " " << c;
  }

  constexpr uint32_t kVertices = 7;
  const SeedRange seeds(100, 1);
  uint32_t splitRuns = 0;
  for (uint32_t seed = seeds.first; seed < seeds.end; ++seed) {
    const GeneratedIl generated = GenerateIl(seed, {.stage = il::Stage::Vertex});
    JitProgramRun run(generated.program, generated.constants, kSplit, Road::GeneratedCode);
    splitRuns += run.split();
    SetGeneratedInputs(run, generated, seed, kVertices);
    ASSERT_EQ(run.run(kVertices), jit::JitResult::Ok) << seed;
    ASSERT_TRUE(NearlyTheGeneratedReference(run, generated, seed, kVertices)) << "seed " << seed << "\n"
                                                                              << il::Disassemble(generated.program);
  }
  EXPECT_GT(splitRuns, (seeds.end - seeds.first) / 2);
}

// A position that depends on a comparison is reported by the build, on the analysis's road and on the compiler's; a
// comparison that only another output reads, or one of a value with itself, is not.
TEST(IlOutputRecords, ABuildReportsAPositionThatDependsOnAComparison) {
  struct Case {
    const char* program;
    bool compares;
  };
  constexpr Case kCases[] = {
      {"set(lt) r0, v0, c0; mul pos0, v0, r0; mov texcoord0, v0", true},
      {"ifc(lt) v0.x, c0.x; mov r0, c1; else; mov r0, c0; endif; mov pos0, r0; mov texcoord0, v0", true},
      {"sgn r0, v0; mov pos0, r0; add texcoord0, v0, c0", true},
      {"mul pos0, v0, c0; set(lt) texcoord0, v0, c0", false},
      {"set(eq) r0, v0, v0; mul pos0, v0, r0; mov texcoord0, v0", false},
      {"mul pos0, v0, c0; add texcoord0, v0, c1", false},
  };
  for (const uint32_t flags :
       {uint32_t{jit::kCompileSplitStages}, jit::kCompileHookSelectA | jit::kCompileSplitStages}) {
    for (const Case& c : kCases) {
      JitProgramRun run(AssembleIl(std::string("vertex; dclv v0; ") + c.program), {{0.5f, 0, 0, 1}, {1, 1, 1, 1}},
                        flags, Road::GeneratedCode);
      EXPECT_EQ((run.variantFlags() & jit::kVariantPositionCompares) != 0, c.compares) << c.program << " " << flags;
    }
  }
}

// A program that samples, which the compiler refuses, is read as it stands through the hook: the lookup stays.
TEST(IlOutputRecords, AProgramThatSamplesKeepsItsLookupThroughTheHook) {
  JitProgramRun run(AssembleIl("vertex; dclv v0; dclres(0x201); sample_lb(0x1) r0, v0, c0.y; mov pos0, r0"), {},
                    jit::kCompileHookSelectA, Road::GeneratedCode);
  const auto& instructions = run.stage().instructions;
  EXPECT_TRUE(std::any_of(instructions.begin(), instructions.end(),
                          [](const jit::IlInstruction& ins) { return ins.opcode == il::Opcode::SampleLodBias; }));
}

// Through the hook as the draw path asks, generated programs are compiled, not read as they stand, and give the
// outputs that they give without it. The while loops that nearly all of them have need an integer constant that the
// program leaves free.
TEST(IlOutputRecords, GeneratedProgramsGiveTheirOutputsThroughTheHook) {
  constexpr uint32_t kVertices = 5;
  const SeedRange seeds(60, 1);
  const auto opcodes = [](JitProgramRun& run) {
    std::vector<il::Opcode> list;
    for (const jit::IlInstruction& instruction : run.stage().instructions) list.push_back(instruction.opcode);
    return list;
  };
  int compiled = 0;
  for (uint32_t seed = seeds.first; seed < seeds.end; ++seed) {
    const GeneratedIl generated = GenerateIl(seed, {.stage = il::Stage::Vertex});
    JitProgramRun hooked(generated.program, generated.constants, jit::kCompileHookSelectA, Road::GeneratedCode);
    JitProgramRun plain(generated.program, generated.constants, 0, Road::GeneratedCode);
    compiled += opcodes(hooked) != opcodes(plain);
    SetGeneratedInputs(hooked, generated, seed, kVertices);
    ASSERT_EQ(hooked.run(kVertices), jit::JitResult::Ok) << seed;
    for (uint32_t vertex = 0; vertex < kVertices; ++vertex) {
      const IlReference reference = RunGeneratedReference(generated, seed, vertex);
      for (const il::Register& output : generated.outputs)
        ASSERT_TRUE(NearlyEqual(hooked.output(output, vertex), reference.get(output))) << "seed " << seed;
    }
  }
  EXPECT_GE(10 * compiled, 9 * static_cast<int>(seeds.end - seeds.first)) << compiled;
}

// Contexts on two threads compile through the hook at once, each its own programs, and each gets its own values.
TEST(IlOutputRecords, TwoThreadsCompileThroughTheHookAtOnce) {
  constexpr il::Register kPosition{il::RegisterType::Pos};
  const std::vector<Vec4> constants(kIlCaseConstants.begin(), kIlCaseConstants.end());
  const auto compileAll = [&] {
    for (const IlCase& ilCase : IlCases()) {
      JitProgramRun run(IlCaseProgram(ilCase, il::Stage::Vertex), constants, jit::kCompileHookSelectA,
                        Road::GeneratedCode);
      ASSERT_EQ(run.run(4), jit::JitResult::Ok) << ilCase;
      EXPECT_TRUE(NearlyEqual(run.output(kPosition, 1), ilCase.expected)) << ilCase;
    }
  };
  std::thread other(compileAll);
  compileAll();
  other.join();
}

}  // namespace
}  // namespace vek::test
