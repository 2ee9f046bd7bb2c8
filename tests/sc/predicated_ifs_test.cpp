// Ifs of the class-3 Vorn pixel compiler that run as straight code, their arms predicated, through the compile and the
// GPU model's pixel core against the IL reference lane by lane.

#include "sc/ir/verifier.h"
#include "sc/machine_rig.h"
#include "support/il_generator.h"
#include "support/il_text.h"
#include "support/seed_range.h"

namespace vek::test {
namespace {

constexpr il::Register kColor[] = {{il::RegisterType::PColor, 0}};
/// The ifs test a texel, which neighbouring pixels are likely to disagree on: such an if is not worth a jump.
constexpr const char* kHead =
    "fragment; dclinput(0xff) texcoord0; dclinput(0xff) texcoord1; dclres(0x201); sample(0x1) r2, texcoord0; ";

struct PredicateCase {
  const char* what;
  const char* body;
  bool predicated;
};

TEST(PredicatedIfs, ArmsThatOnlyComputeRunPredicatedAndKeepEachPixelsValues) {
  constexpr PredicateCase kCases[] = {
      // Both are too long for selects.
      {"an if and its else",
       "mov r0, c0; ifc(lt) r2.x, c1.y; max r0, texcoord0, c1; min r0, r0, texcoord1; max r0, r0, -c2; "
       "min r0, r0, c3; max r0, r0, -texcoord1; min r0, r0, c2; max r0, r0, -c3; min r0, r0, texcoord0; "
       "max r0, r0, -c1; else; min r0, texcoord1, c2; max r0, r0, -c3; min r0, r0, c1; max r0, r0, -c2; "
       "min r0, r0, c3; max r0, r0, texcoord0; min r0, r0, c1; max r0, r0, -texcoord1; min r0, r0, c2; endif; "
       "mov pcolor0, r0",
       true},
      {"an if without else",
       "mov r0, texcoord1; ifc(ge) r2.y, c1.x; max r0, r0, c2; min r0, r0, c1; max r0, r0, -texcoord0; "
       "min r0, r0, c3; max r0, r0, -c1; min r0, r0, c2; max r0, r0, -c3; min r0, r0, texcoord1; "
       "max r0, r0, -texcoord0; endif; add pcolor0, r0, texcoord0",
       true},
      {"an arm that samples keeps its flow",
       "mov r0, c0; ifc(lt) r2.x, c1.y; sample(0x1) r0, texcoord1; max r0, r0, texcoord1; "
       "min r0, r0, c2; max r0, r0, -c1; min r0, r0, texcoord1; max r0, r0, -c2; min r0, r0, c3; endif; "
       "mov pcolor0, r0",
       false},
  };
  for (const bool allowed : {true, false}) {
    for (const PredicateCase& c : kCases) {
      MachineRig rig(DeviceClass::Vorn3);
      rig.constants = {{1, 0, 2, 0}, {0.5f, 1.5f, 2.5f, 3.5f}, {4, 5, 6, 7}, {-2, 0.25f, 8, -1}};
      // Inputs that split each quad between the arms.
      rig.input = [](int number, unsigned lane) {
        const auto k = static_cast<float>(lane % 4);
        return number == 0 ? Vec4{k, 1 - k, 2, 0.5f * k} : Vec4{1.5f, 0.5f * k, 2 - k, 2.5f};
      };
      if (!allowed) rig.context.suppressedOptions = {sc::Option::PredicateIfs};
      // The footer's phis stay behind the arms, where the graph must still hold together.
      std::string fault = "not emitted";
      rig.afterEmission = [&](sc::FlowGraph& graph) { fault = sc::VerifyGraph(graph); };
      const il::Program program = AssembleIl(std::string(kHead) + c.body);
      ASSERT_TRUE(rig.matchesReference(program, kColor)) << c.what << "\n" << rig.listing();
      EXPECT_EQ(fault, "") << c.what << "\n" << rig.listing();
      const bool predicated = allowed && c.predicated;
      EXPECT_EQ(rig.count(" pred.") > 0, predicated) << c.what << "\n" << rig.listing();
      EXPECT_EQ(rig.count("JUMP") == 0, predicated) << c.what << "\n" << rig.listing();
    }
  }
}

TEST(PredicatedIfs, RandomProgramsMatchTheReferenceWithTheirIfsPredicated) {
  constexpr uint32_t kSeeds = 60;
  int predicated = 0;
  const SeedRange seeds(kSeeds, 1);
  for (uint32_t seed = seeds.first; seed < seeds.end; ++seed) {
    MachineRig rig(DeviceClass::Vorn3);
    ForGeneratedPixelPrograms(rig);
    for (int slot = 24; slot < 32; ++slot) rig.request.freeIntConstants.set(slot);
    rig.context.suppressedOptions = kKeepLoops;
    const GeneratedIl generated = GenerateIl(seed, {.stage = il::Stage::Fragment,
                                                    .statements = 40,
                                                    .nesting = 2,
                                                    .subroutines = false,
                                                    .integers = false,
                                                    .relativeAddressing = false,
                                                    .samples = true});
    UseGeneratedInputs(rig, generated, seed);
    if (!rig.compile(generated.program)) continue;
    predicated += rig.count(" pred.") > 0;
    EXPECT_TRUE(rig.matchesReference(generated.program, generated.outputs)) << "seed " << seed << "\n" << rig.listing();
  }
  EXPECT_GE(predicated, 10);
}

}  // namespace
}  // namespace vek::test
