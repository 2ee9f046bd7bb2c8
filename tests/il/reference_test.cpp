/*
 * Holds the reference interpreter to results worked out by hand, then checks that generated
 * programs are valid and come back equal after encoding and decoding.
 */
#include <gtest/gtest.h>

#include "il/codec.h"
#include "il/disassemble.h"
#include "il/validate.h"
#include "support/il_cases.h"
#include "support/il_generator.h"
#include "support/il_reference.h"

namespace vek::test {
namespace {

TEST(IlReference, GivesTheValuesWorkedOutByHand) {
  for (const IlCase& c : IlCases()) {
    const il::Program program = IlCaseProgram(c, il::Stage::Fragment);
    std::string error;
    ASSERT_TRUE(Validate(program, &error)) << c << ": " << error;
    IlReference reference;
    // Each case has a fresh reference, so the constants are bound again before every run.
    for (int i = 0; i < std::ssize(kIlCaseConstants); ++i) reference.set(il::Constant(i), kIlCaseConstants[i]);
    reference.run(program);
    EXPECT_PRED2(NearlyEqual, reference.get(IlCaseOutput(program.stage)), c.expected) << c;
  }
}

TEST(IlGenerator, ProgramsAreValidAndSurviveEncoding) {
  for (uint32_t seed = 0; seed < 100; ++seed) {
    // Odd seeds allow samples and divides besides kills; even seeds allow kills alone of these
    // three.
    const bool textures = seed % 2;
    const il::Program program = GenerateIl(seed, {.kills = true, .samples = textures, .divides = textures}).program;
    std::string error;
    ASSERT_EQ(il::DecodeAndValidate(Encode(program), &error), program) << error << '\n' << Disassemble(program);
  }
}

}  // namespace
}  // namespace vek::test
