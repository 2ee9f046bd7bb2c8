#include <cmath>

#include "sc/machine_rig.h"
#include "support/il_cases.h"
#include "support/il_generator.h"
#include "support/il_text.h"

namespace vek::test {
namespace {

constexpr DeviceClass kPixelClasses[] = {DeviceClass::Vorn1, DeviceClass::Vorn2};
constexpr il::Register kColour[] = {{il::RegisterType::PColor, 0}};

/// A rig whose compiler may place its literals in registers that the unit reaches.
MachineRig& WithLowConstants(MachineRig& rig) {
  rig.request.freeFloatConstants.reset();
  for (int slot = 16; slot < 32; ++slot) rig.request.freeFloatConstants.set(slot);
  rig.constants = {{1, 0, 2, 0}, {0.5f, 1.5f, 2.5f, 3.5f}, {4, 5, 6, 7}, {-2, 0.25f, 8, -1}, {3, 1, 4, 1}};
  rig.input = [](int number, unsigned lane) {
    const Vec4 value = GeneratedInput(16 * lane + number);
    return Vec4{std::fabs(value[0]) + 0.5f, std::fabs(value[1]) + 0.25f, value[2], std::fabs(value[3]) + 1};
  };
  return rig;
}

TEST(VornPixelCompiler, MovesSumsAndDotProductsRunOnThePixelCore) {
  for (DeviceClass deviceClass : kPixelClasses) {
    MachineRig rig(deviceClass);
    WithLowConstants(rig);
    const char* bodies[] = {
        "mov pcolor0, texcoord0",
        "add r0, texcoord0, c1; mul pcolor0, r0, texcoord1.zxyw",
        "mad r0, texcoord0, c1, c2; dp3 r1, r0, texcoord1; mov pcolor0, r1",
    };
    for (const char* body : bodies) {
      const il::Program program =
          AssembleIl(std::string("fragment; dclinput(0xff) texcoord0; dclinput(0xff) texcoord1; ") + body);
      EXPECT_TRUE(rig.matchesReference(program, kColour)) << body << "\n" << rig.listing();
    }
  }
}

}  // namespace
}  // namespace vek::test
