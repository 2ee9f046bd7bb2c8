#include "sc/machine_rig.h"
#include "support/il_cases.h"
#include "support/il_generator.h"
#include "support/il_text.h"

namespace vek::test {
namespace {

constexpr DeviceClass kVornClasses[] = {DeviceClass::Vorn1, DeviceClass::Vorn2, DeviceClass::Vorn3};

// Every case that the unit can run gives the hand-computed value on each class; the others are refused as
// operations that it lacks, never run wrong.
TEST(VornVertexMachine, HandComputedCasesHoldOrAreRefused) {
  for (DeviceClass deviceClass : kVornClasses) {
    MachineRig rig(deviceClass);
    rig.constants.assign(kIlCaseConstants.begin(), kIlCaseConstants.end());
    int ran = 0;
    for (const IlCase& c : IlCases()) {
      const testing::AssertionResult compiled = rig.compile(IlCaseProgram(c, il::Stage::Vertex));
      if (!compiled) {
        EXPECT_NE(std::string(compiled.message()).find("error 14 "), std::string::npos) << c << compiled.message();
        continue;
      }
      ++ran;
      ASSERT_TRUE(rig.run()) << c;
      const Vec4 result = rig.result(IlCaseOutput(il::Stage::Vertex));
      EXPECT_TRUE(NearlyEqual(result, c.expected)) << c << "\n" << testing::PrintToString(result) << "\n" << rig.listing();
    }
    // Those that are left hold integers, rounding other than down or up, and branches that depend on the vertex.
    EXPECT_GE(ran, 81);
  }
}

/// Random programs of the operations that the unit has: either each lane matches the reference, or the compile refuses
/// the program for what the unit lacks: a branch that depends on the vertex, integers, rounding other than down.
void ExpectRandomProgramsMatchOrAreRefused(DeviceClass deviceClass, int nesting, int atLeast) {
  MachineRig rig(deviceClass);
  // Every literal of the compiler's own takes a constant register, as the driver leaves it those that a program does
  // not name.
  for (int slot = 64; slot < kConstantPoolSize; ++slot) rig.request.freeFloatConstants.set(slot);
  int matched = 0;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    const GeneratedIl generated = GenerateIl(seed, {.stage = il::Stage::Vertex,
                                                     .nesting = nesting,
                                                     .subroutines = false,
                                                     .integers = false,
                                                     .relativeAddressing = false});
    rig.constants = generated.constants;
    rig.input = [seed](int number, unsigned lane) { return GeneratedInput(1000 * seed + 16 * lane + number); };
    const testing::AssertionResult compiled = rig.compile(generated.program);
    if (!compiled) {
      EXPECT_NE(std::string(compiled.message()).find("error 14 "), std::string::npos) << "seed " << seed << "\n"
                                                                                        << compiled.message();
      continue;
    }
    ++matched;
    EXPECT_TRUE(rig.matchesReference(generated.program, generated.outputs)) << "seed " << seed;
  }
  EXPECT_GE(matched, atLeast) << "class " << ToUnderlying(deviceClass) << ", nesting " << nesting;
}

TEST(VornVertexMachine, RandomProgramsMatchTheReferenceOrAreRefused) {
  for (DeviceClass deviceClass : kVornClasses) {
    ExpectRandomProgramsMatchOrAreRefused(deviceClass, 0, 30);
    ExpectRandomProgramsMatchOrAreRefused(deviceClass, 2, 1);
  }
}

}  // namespace
}  // namespace vek::test
