/*
 * Compiles programs on doubles, runs them on a rig for a device class and compares the results
 * with a reference interpreter given the same constants. Most operations must agree bit for bit,
 * while division is allowed a small error. A last test covers a class that has no doubles.
 */
#include <cmath>

#include "sc/machine_rig.h"
#include "support/il_cases.h"

namespace vek::test {
namespace {

il::Program CaseProgram(const char* body, il::Stage stage = il::Stage::Fragment) {
  return IlCaseProgram({body, {}}, stage);
}

// Returns the raw bits because one double spans two 32-bit channels, whose values as floats mean
// nothing.
Bits4 ReferenceResult(const il::Program& program, std::span<const Vec4> constants) {
  IlReference reference;
  for (size_t n = 0; n < constants.size(); ++n)
    reference.set({il::RegisterType::ConstFloat, static_cast<int>(n)}, constants[n]);
  reference.run(program);
  return reference.bits(IlCaseOutput(program.stage));
}

TEST(Doubles, EveryOperationMatchesTheReferenceOnTheClassesThatHaveThem) {
  for (DeviceClass deviceClass : {DeviceClass::Yolt7, DeviceClass::Yolt8}) {
    MachineRig rig(deviceClass);
    rig.constants.assign(DoubleIlConstants().begin(), DoubleIlConstants().end());
    for (const il::Stage stage : {il::Stage::Vertex, il::Stage::Fragment}) {
      for (const char* body : DoubleIlCases()) {
        const il::Program program = CaseProgram(body, stage);
        ASSERT_TRUE(rig.compile(program)) << body;
        ASSERT_TRUE(rig.run()) << body;
        const auto got = std::bit_cast<Bits4>(rig.result(IlCaseOutput(stage)));
        // Comparing bits is stricter than comparing numbers: it tells 0.0 from -0.0 and lets equal
        // NaN patterns match.
        EXPECT_EQ(got, ReferenceResult(program, DoubleIlConstants())) << body << "\n" << rig.listing();
      }
    }
  }
}

TEST(Doubles, QuotientsAreWithinAUnitOfTheLastPlace) {
  MachineRig rig;
  // The last two divisors lie beyond the range of floats.
  rig.constants = {DoubleWords(1, 3), DoubleWords(1e-3, 7e5), DoubleWords(-2, 1e10), DoubleWords(1e300, -5e-300),
                   DoubleWords(3e100, 2e-200)};
  // The first body divides 1 by 3 in both halves; the others divide a different pair in each half,
  // such as 1e-3 / -2 and 7e5 / 1e10.
  for (const char* body : {"ddiv r0, c0.xyxy, c0.zwzw", "ddiv r0, c1, c2", "ddiv r0, c2, c1", "ddiv r0, c3, c4"}) {
    const il::Program program = CaseProgram(body);
    ASSERT_TRUE(rig.compile(program)) << body;
    ASSERT_TRUE(rig.run()) << body;
    const auto got = std::bit_cast<std::array<double, 2>>(rig.result(IlCaseOutput(il::Stage::Fragment)));
    const auto want = std::bit_cast<std::array<double, 2>>(ReferenceResult(program, rig.constants));
    for (int half = 0; half < 2; ++half) {
      // The tolerance is the step from the expected value to its neighbour towards zero, about
      // 5.6e-17 for 1/3. It works for negative quotients as well, and a NaN result fails because
      // the comparison is false.
      EXPECT_LE(std::fabs(got[half] - want[half]), std::fabs(std::nextafter(want[half], 0.0) - want[half]))
          << body << " half " << half << ": " << got[half] << " instead of " << want[half];
    }
  }
}

TEST(Doubles, AClassWithoutThemRefusesThemWhenAskedToCheck) {
  MachineRig rig(DeviceClass::Yolt6);
  // Set before compiling, since the request carries it. The float add at the end shows that the
  // refusal comes from the double operation and not from the flag alone.
  rig.request.flags.set(ToUnderlying(RequestFlag::CheckDeviceFeatures));
  EXPECT_FALSE(rig.compile(CaseProgram("dadd r0, c0, c1")));
  EXPECT_TRUE(rig.compile(CaseProgram("add r0, c0, c1")));
}

}  // namespace
}  // namespace vek::test
