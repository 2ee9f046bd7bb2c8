#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <string>

#include "il/disassemble.h"
#include "jit_fixture.h"
#include "support/il_cases.h"
#include "support/il_generator.h"
#include "support/il_reference.h"
#include "support/il_text.h"

namespace vek::test {
namespace {

constexpr il::Register kPosition{il::RegisterType::Pos};

std::vector<Vec4> CaseConstants(size_t extra = 0) {
  std::vector<Vec4> constants(kIlCaseConstants.begin(), kIlCaseConstants.end());
  constants.resize(constants.size() + extra);
  return constants;
}

TEST(Interpreter, EveryIlCaseGivesItsValueInEveryLane) {
  for (const IlCase& ilCase : IlCases()) {
    const il::Program program = IlCaseProgram(ilCase, il::Stage::Vertex);
    JitProgramRun run(program, CaseConstants());
    ASSERT_EQ(run.run(5), jit::JitResult::Ok) << ilCase;
    IlReference reference;
    for (size_t slot = 0; slot < kIlCaseConstants.size(); ++slot)
      reference.set(il::Constant(int(slot)), kIlCaseConstants[slot]);
    reference.run(program);
    for (uint32_t vertex = 0; vertex < 5; ++vertex) {
      const Vec4 got = run.output(kPosition, vertex);
      EXPECT_TRUE(NearlyEqual(got, reference.get(kPosition)) && NearlyEqual(got, ilCase.expected))
          << ilCase << " vertex " << vertex << ": " << got[0] << " " << got[1] << " " << got[2] << " " << got[3];
    }
  }
}

// Each lane has inputs of its own, so ifs, loops, breaks and returns go different ways in the four lanes.
TEST(Interpreter, GeneratedProgramsMatchTheReferenceInEveryLane) {
  constexpr uint32_t kVertices = 7;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    const GeneratedIl generated = GenerateIl(seed, {.stage = il::Stage::Vertex});
    JitProgramRun run(generated.program, generated.constants);
    for (const il::Register& input : generated.inputs) {
      std::vector<Vec4> values;
      for (uint32_t vertex = 0; vertex < kVertices; ++vertex)
        values.push_back(GeneratedInput(seed * 97 + vertex * 7 + input.number));
      run.setInput(static_cast<unsigned>(input.number), values);
    }
    ASSERT_EQ(run.run(kVertices), jit::JitResult::Ok) << seed;
    for (uint32_t vertex = 0; vertex < kVertices; ++vertex) {
      IlReference reference;
      for (size_t slot = 0; slot < generated.constants.size(); ++slot)
        reference.set(il::Constant(int(slot)), generated.constants[slot]);
      for (const il::Register& input : generated.inputs)
        reference.set(input, GeneratedInput(seed * 97 + vertex * 7 + input.number));
      reference.run(generated.program);
      for (const il::Register& output : generated.outputs) {
        ASSERT_EQ(std::bit_cast<Bits4>(run.output(output, vertex)), reference.bits(output))
            << "seed " << seed << " vertex " << vertex << "\n"
            << il::Disassemble(generated.program);
      }
    }
  }
}

struct LaneCase {
  const char* body;               ///< r0 goes to the position; v0 differs per vertex.
  std::array<float, 4> expected;  ///< In every component, by lane.
};

// clang-format off
const LaneCase kLaneCases[] = {
    // Each lane shifts by its own count, modulo 32, and keeps no sign bit.
    {"ftoi r1, v0; mov r2, c0.x; ftoi r2, r2; ishl r3, r2, r1; itof r0, r3",
     {1, 2, 4, 8}},
    // Lanes that have left a loop take no conditional break: the loop runs on for the others.
    {"mov r0, c1.x; whileloop; breakc(ge) r0.x, v0.x; add r0, r0, c0.x; endloop",
     {0, 1, 2, 3}},
    // An if that only some lanes take.
    {"mov r0, c1; ifc(lt) v0.x, c0.y; mov r0, c0; else; mov r0, -c0; endif",
     {1, -1, -1, -1}},
};
// clang-format on

Vec4 Broadcast(float value) { return {value, value, value, value}; }

TEST(Interpreter, LanesGoTheirOwnWay) {
  for (const LaneCase& laneCase : kLaneCases) {
    const il::Program program = AssembleIl(std::string("vertex; ") + laneCase.body + "; mov pos0, r0");
    JitProgramRun run(program, {{1, 1, 1, 1}, {0, 0, 0, 0}});
    run.setInput(0, {{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}});
    ASSERT_EQ(run.run(4), jit::JitResult::Ok) << laneCase.body;
    for (uint32_t lane = 0; lane < 4; ++lane)
      EXPECT_EQ(run.output(kPosition, lane), Broadcast(laneCase.expected[lane])) << laneCase.body << " lane " << lane;
  }
}

}  // namespace
}  // namespace vek::test
