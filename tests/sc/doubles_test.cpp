#include <cmath>

#include "sc/machine_rig.h"
#include "support/il_cases.h"

namespace vek::test {
namespace {

Vec4 Doubles(double low, double high) { return std::bit_cast<Vec4>(std::array{low, high}); }

// c0 = doubles (1e8, 1), c1 = doubles (-2.5, 0.375), c2 = floats (3.25, 5, -0.75, 6), c3 = integers (3, 0, -2, 0),
// c4 = doubles (0.1, -7).
const std::vector<Vec4> kConstants = {Doubles(1e8, 1),
                                      Doubles(-2.5, 0.375),
                                      {3.25f, 5, -0.75f, 6},
                                      std::bit_cast<Vec4>(std::array{3, 0, -2, 0}),
                                      Doubles(0.1, -7)};

constexpr const char* kCases[] = {
    "dadd r0, c0, c1",
    "dadd r0, c0.zwxy, -c1",
    "dadd r0, c1:abs, -c4:abs",
    "dadd r0.zw, c0.xyxy, c0",
    "dadd r0.xz, c0, c1",
    "dmul r0, c0, c1",
    "dmul r0.xy, c4.zwzw, c4",
    "dmad r0, c1, c4, c0",
    "ddiv r0, c1, c0.zwzw",
    "dfrc r0, c1",
    "dfrc r0, c4",
    "dldexp r0, c1, c3",
    "f2d r0, c2",
    "f2d r0.zw, -c2.y",
    "d2f r0, c0",
    "d2f r0.yw, c4",
    "deq r0, c0, c0.xyxy",
    "dne r0, c0, c0.xyxy",
    "dge r0, c1, c1.zwxy",
    "dlt r0, c1, c1.zwxy",
    "dfrexp r0, c4.zwxy",
    // Each half reads its sources before the other writes.
    "mov r1, c0; dadd r1, r1.zwxy, r1; mov r0, r1",
    // In single precision 1e8 + 1 is 1e8.
    "dadd r1, c0, c0.zwzw; dadd r1, r1, -c0.xyxy; d2f r0, r1",
    "f2d r1, c2; dmul r1, r1, c4.xyxy; d2f r0, r1",
};

il::Program CaseProgram(const char* body) { return IlCaseProgram({body, {}}, il::Stage::Fragment); }

Bits4 ReferenceResult(const il::Program& program, std::span<const Vec4> constants) {
  IlReference reference;
  for (size_t n = 0; n < constants.size(); ++n)
    reference.set({il::RegisterType::ConstFloat, static_cast<int>(n)}, constants[n]);
  reference.run(program);
  return reference.bits(IlCaseOutput(il::Stage::Fragment));
}

TEST(Doubles, EveryOperationMatchesTheReferenceOnTheClassesThatHaveThem) {
  for (DeviceClass deviceClass : {DeviceClass::Yolt7, DeviceClass::Yolt8}) {
    MachineRig rig(deviceClass);
    rig.constants = kConstants;
    for (const char* body : kCases) {
      const il::Program program = CaseProgram(body);
      ASSERT_TRUE(rig.compile(program)) << body;
      ASSERT_TRUE(rig.run()) << body;
      const auto got = std::bit_cast<Bits4>(rig.result(IlCaseOutput(il::Stage::Fragment)));
      EXPECT_EQ(got, ReferenceResult(program, kConstants)) << body << "\n" << rig.listing();
    }
  }
}

TEST(Doubles, QuotientsAreWithinAUnitOfTheLastPlace) {
  MachineRig rig;
  rig.constants = {Doubles(1, 3), Doubles(1e-3, 7e5), Doubles(-2, 1e10)};
  for (const char* body : {"ddiv r0, c0.xyxy, c0.zwzw", "ddiv r0, c1, c2", "ddiv r0, c2, c1"}) {
    const il::Program program = CaseProgram(body);
    ASSERT_TRUE(rig.compile(program)) << body;
    ASSERT_TRUE(rig.run()) << body;
    const auto got = std::bit_cast<std::array<double, 2>>(rig.result(IlCaseOutput(il::Stage::Fragment)));
    const auto want = std::bit_cast<std::array<double, 2>>(ReferenceResult(program, rig.constants));
    for (int half = 0; half < 2; ++half) {
      EXPECT_LE(std::fabs(got[half] - want[half]), std::fabs(std::nextafter(want[half], 0.0) - want[half]))
          << body << " half " << half << ": " << got[half] << " instead of " << want[half];
    }
  }
}

TEST(Doubles, AClassWithoutThemRefusesThemWhenAskedToCheck) {
  MachineRig rig(DeviceClass::Yolt6);
  rig.request.flags.set(ToUnderlying(RequestFlag::CheckDeviceFeatures));
  EXPECT_FALSE(rig.compile(CaseProgram("dadd r0, c0, c1")));
  EXPECT_TRUE(rig.compile(CaseProgram("add r0, c0, c1")));
}

}  // namespace
}  // namespace vek::test
