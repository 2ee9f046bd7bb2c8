// Generated code against the interpreter: the same program, inputs and constants through both roads give the same
// outputs in every lane, including the last partial group.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>

#include "il/disassemble.h"
#include "jit/jit_fixture.h"
#include "jit/output_map.h"
#include "support/il_cases.h"
#include "support/il_generator.h"

namespace vek::test {
namespace {

constexpr il::Register kPosition{il::RegisterType::Pos};

/// Equal as floats (so +0.0 and -0.0 agree: the two roads may add a dot product's terms from another start), or
/// both NaN.
bool SameValue(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }
bool SameVector(const Vec4& a, const Vec4& b) {
  for (unsigned c = 0; c < 4; ++c)
    if (!SameValue(a[c], b[c])) return false;
  return true;
}

std::string Text(const Vec4& v) {
  return std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]) + " " + std::to_string(v[3]);
}

/// Runs a generated program on both roads over `vertices` vertices; the answer tells whether the code road took it.
bool CompareRoads(const GeneratedIl& generated, uint32_t seed, uint32_t vertices) {
  JitProgramRun interpreted(generated.program, generated.constants);
  JitProgramRun compiled(generated.program, generated.constants, 0, Road::GeneratedCode);
  for (const il::Register& input : generated.inputs) {
    std::vector<Vec4> values;
    for (uint32_t vertex = 0; vertex < vertices; ++vertex)
      values.push_back(GeneratedInput(seed * 97 + vertex * 7 + input.number));
    interpreted.setInput(static_cast<unsigned>(input.number), values);
    compiled.setInput(static_cast<unsigned>(input.number), values);
  }
  EXPECT_EQ(interpreted.run(vertices), jit::JitResult::Ok) << seed;
  EXPECT_EQ(compiled.run(vertices), jit::JitResult::Ok) << seed;
  for (uint32_t vertex = 0; vertex < vertices; ++vertex) {
    for (const il::Register& output : generated.outputs) {
      const Vec4 want = interpreted.output(output, vertex), got = compiled.output(output, vertex);
      EXPECT_TRUE(SameVector(want, got)) << "seed " << seed << " vertex " << vertex << ": " << Text(got)
                                         << ", the interpreter gives " << Text(want) << "\n"
                                         << il::Disassemble(generated.program);
    }
    EXPECT_EQ(interpreted.clipCode(vertex), compiled.clipCode(vertex)) << "seed " << seed << " vertex " << vertex;
  }
  return compiled.stage().codeOffset >= 0;
}

TEST(CodeRoad, AContextForThisProcessorTakesTheCodeRoad) {
  const GeneratedIl generated = GenerateIl(1, {.stage = il::Stage::Vertex, .nesting = 0});
  JitProgramRun compiled(generated.program, generated.constants, 0, Road::GeneratedCode);
  EXPECT_FALSE(compiled.context().interpreterRoad);
  EXPECT_NE(compiled.context().state.fixedRoutines[0], 0xFFFFFFFFu);
  JitProgramRun interpreted(generated.program, generated.constants);
  EXPECT_TRUE(interpreted.context().interpreterRoad);
}

struct ProgramFamily {
  const char* name;
  IlGeneratorOptions options;
  /// At least this many of the 1,000 programs must run as generated code.
  uint32_t compiledAtLeast;
};

// Straight-line programs of every arithmetic kind must all compile; with relative reads of constants most do (their
// indexed arrays are written through an index, which the interpreter still runs); programs with flow, subroutines
// and integers agree whichever road runs them.
const ProgramFamily kFamilies[] = {
    {"straight-line",
     {.stage = il::Stage::Vertex, .nesting = 0, .subroutines = false, .integers = false, .relativeAddressing = false},
     1000},
    {"relative reads", {.stage = il::Stage::Vertex, .nesting = 0, .subroutines = false, .integers = false}, 100},
    {"everything", {.stage = il::Stage::Vertex}, 0},
};

TEST(CodeRoad, GeneratedProgramsGiveTheInterpretersOutputs) {
  for (const ProgramFamily& family : kFamilies) {
    uint32_t compiled = 0;
    for (uint32_t seed = 1; seed <= 1000; ++seed) {
      const GeneratedIl generated = GenerateIl(seed, family.options);
      // 9 vertices: two whole groups and a last one of a single vertex.
      compiled += CompareRoads(generated, seed, 9);
    }
    EXPECT_GE(compiled, family.compiledAtLeast) << family.name;
    std::printf("%s: %u of 1000 programs ran as generated code\n", family.name, compiled);
  }
}

TEST(CodeRoad, EveryIlCaseGivesTheInterpretersValueInEveryLane) {
  std::vector<Vec4> constants(kIlCaseConstants.begin(), kIlCaseConstants.end());
  uint32_t compiled = 0;
  for (const IlCase& ilCase : IlCases()) {
    const il::Program program = IlCaseProgram(ilCase, il::Stage::Vertex);
    JitProgramRun interpreted(program, constants);
    JitProgramRun code(program, constants, 0, Road::GeneratedCode);
    ASSERT_EQ(interpreted.run(6), jit::JitResult::Ok) << ilCase;
    ASSERT_EQ(code.run(6), jit::JitResult::Ok) << ilCase;
    compiled += code.stage().codeOffset >= 0;
    for (uint32_t vertex = 0; vertex < 6; ++vertex) {
      const Vec4 want = interpreted.output(kPosition, vertex), got = code.output(kPosition, vertex);
      EXPECT_TRUE(SameVector(want, got)) << ilCase << " vertex " << vertex << ": " << Text(got)
                                         << ", the interpreter gives " << Text(want);
    }
  }
  EXPECT_GT(compiled, 0u);
}

}  // namespace
}  // namespace vek::test
