#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "il/disassemble.h"
#include "support/il_cases.h"
#include "support/il_generator.h"
#include "support/il_reference.h"
#include "swrast/shader/shader_state.h"
#include "swrast/shader/sw_arithmetic.h"

namespace vek::swrast {
namespace {

struct NoSurroundings final : ShaderEnvironment {
  Gradients gradients(uint32_t, const Vec4&) override { return {}; }
  Vec4 lookUp(const il::Instruction&, const std::array<Vec4, 3>&, const std::optional<Gradients>&) override {
    return {};
  }
};

/// The colour that the case leaves, run as a fragment program on the cases' constants.
Vec4 RunFragment(const test::IlCase& ilCase) {
  NoSurroundings surroundings;
  const SwProgram program(IlCaseProgram(ilCase, il::Stage::Fragment), test::kIlCaseConstants.size());
  SwShaderState shader(program, test::kIlCaseConstants);
  shader.run(surroundings);
  return shader.get(il::RegisterType::PColor);
}

TEST(Interpreter, GivesTheValuesWorkedOutByHand) {
  for (const test::IlCase& ilCase : test::IlCases())
    EXPECT_PRED2(test::NearlyEqual, RunFragment(ilCase), ilCase.expected) << ilCase;
}

// The interpreter's own rule for a plain move into an address register, where the other runners take the floor.
TEST(Interpreter, AMoveIntoAnAddressRegisterRoundsHalvesToEven) {
  constexpr test::IlCase kCases[] = {
      {"mov a0.x, c1.w; mov r0, c[a0.x]", {0, -1, 2, 0.5f}},                    // 2.5 -> 2
      {"add r1.x, c1.w, c0.x; mov a0.x, r1.x; mov r0, c[a0.x]", {2, 0, 0, 1}},  // 3.5 -> 4
      {"mov a0.x, c2.w; mov r0, c[a0.x+1]", {-0.5f, 0.25f, -8, 2.5f}},          // 0.5 -> 0
  };
  for (const test::IlCase& ilCase : kCases)
    EXPECT_PRED2(test::NearlyEqual, RunFragment(ilCase), ilCase.expected) << ilCase;
}

// An infinity that the program makes, 2^256 in r1.x, multiplied by 0: each such product is 0, as on the GPU's units,
// and the sums around it go on as usual. A product whose control asks for IEEE's is NaN, which loses to a number in
// the minimum and maximum that ask for it.
TEST(Interpreter, ZeroTimesAnInfinityIsZeroUnlessTheProductIsIeees) {
  constexpr const char* kInfinity = "mul r2, c7.w, c7.w; mul r2, r2, r2; exp_vec r1.x, r2; mov r1.yzw, c0;";
  constexpr test::IlCase kCases[] = {
      {"mul r0, r1.x, c2.x", {0, 0, 0, 0}},
      {"mad r0, r1.x, c2.x, c0", {1, 2, 3, 4}},
      {"dp4 r0, r1, c5", {9, 9, 9, 9}},
      {"lrp r0, c2.x, r1.x, c0", {1, 2, 3, 4}},
      {"dst r0, c2.x, r1.xxxy", {1, 0, 0, 2}},
      {"mul(1) r2, r1.x, c2.x; min(1) r0, c0, r2", {1, 2, 3, 4}},
      {"mul(1) r2, r1.x, c2.x; max(1) r0, -c0, r2", {-1, -2, -3, -4}},
  };
  for (const test::IlCase& product : kCases) {
    const std::string body = std::string(kInfinity) + product.body;
    const test::IlCase ilCase{body.c_str(), product.expected};
    EXPECT_PRED2(test::NearlyEqual, RunFragment(ilCase), ilCase.expected) << ilCase;
  }
}

TEST(Interpreter, AgreesWithTheReferenceOnRandomPrograms) {
  NoSurroundings surroundings;
  for (uint32_t seed = 0; seed < 200; ++seed) {
    const test::GeneratedIl generated = test::GenerateIl(seed, {.kills = seed % 4 == 0});
    const SwProgram program(generated.program, generated.constants.size());
    SwShaderState shader(program, generated.constants);
    test::IlReference reference;
    for (size_t slot = 0; slot < generated.constants.size(); ++slot)
      reference.set(il::Constant(slot), generated.constants[slot]);
    for (const il::Register& input : generated.inputs) {
      reference.set(input, test::GeneratedInput(seed + input.number));
      shader.set(input.type, input.number, reference.get(input));
    }

    reference.run(generated.program);
    shader.run(surroundings);
    ASSERT_EQ(shader.killed(), reference.killed) << seed;
    if (shader.killed()) continue;
    for (const il::Register& output : generated.outputs) {
      ASSERT_EQ(shader.get(output.type, output.number), reference.get(output)) << il::Disassemble(generated.program);
    }
  }
}

// A stage remakes its last program's form for the next one in the same storage: the next must run as if made anew,
// whether it is longer or shorter than the last, with nothing of the last one's registers or steps left behind.
TEST(Interpreter, ARemadeProgramRunsAsOneMadeAnew) {
  NoSurroundings surroundings;
  std::optional<SwProgram> remade;
  for (uint32_t seed = 0; seed < 60; ++seed) {
    const test::GeneratedIl generated = test::GenerateIl(seed, {.kills = seed % 4 == 0});
    const SwProgram fresh(generated.program, generated.constants.size());
    if (remade) {
      remade->remake(generated.program, generated.constants.size());
    } else {
      remade.emplace(generated.program, generated.constants.size());
    }
    ASSERT_EQ(remade->registerCount(), fresh.registerCount()) << seed;
    ASSERT_EQ(remade->steps().size(), fresh.steps().size()) << seed;

    SwShaderState first(fresh, generated.constants), second(*remade, generated.constants);
    for (const il::Register& input : generated.inputs) {
      first.set(input.type, input.number, test::GeneratedInput(seed + input.number));
      second.set(input.type, input.number, test::GeneratedInput(seed + input.number));
    }
    first.run(surroundings);
    second.run(surroundings);
    ASSERT_EQ(second.killed(), first.killed()) << seed;
    for (const il::Register& output : generated.outputs) {
      ASSERT_EQ(std::bit_cast<test::Bits4>(second.get(output.type, output.number)),
                std::bit_cast<test::Bits4>(first.get(output.type, output.number)))
          << il::Disassemble(generated.program);
    }
  }
}

TEST(Interpreter, DoublesAgreeWithTheReferenceBitForBit) {
  NoSurroundings surroundings;
  const std::span<const Vec4> constants = test::DoubleIlConstants();
  for (const char* body : test::DoubleIlCases()) {
    const il::Program program = test::IlCaseProgram({body, {}}, il::Stage::Fragment);
    const SwProgram compiled(program, constants.size());
    SwShaderState shader(compiled, constants);
    shader.run(surroundings);
    test::IlReference reference;
    for (size_t slot = 0; slot < constants.size(); ++slot) reference.set(il::Constant(slot), constants[slot]);
    reference.run(program);
    EXPECT_EQ(std::bit_cast<test::Bits4>(shader.get(il::RegisterType::PColor)),
              reference.bits(test::IlCaseOutput(il::Stage::Fragment)))
        << body;
  }
}

TEST(Interpreter, NoiseIsSmoothAndZeroOnTheLattice) {
  for (unsigned dimensions = 1; dimensions <= 4; ++dimensions) {
    EXPECT_EQ(SwNoiseVector(dimensions, {-3, 2, 7, 300}), Vec4{});
    float previous = 0, largest = 0;
    for (float t = 0; t < 8; t += 1 / 64.0f) {
      const float value = SwNoiseVector(dimensions, {t - 4, t / 2, -t, t / 4})[0];
      EXPECT_NEAR(value, previous, 0.1);
      largest = std::max(largest, std::abs(previous = value));
    }
    EXPECT_GT(largest, 0.1);
  }
}

}  // namespace
}  // namespace vek::swrast
