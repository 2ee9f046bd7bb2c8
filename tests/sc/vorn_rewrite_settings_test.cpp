// The rewrites that only the class-3 Vorn compilers run, through the compile and the GPU model's shader cores, against
// the IL reference lane by lane.

#include "sc/machine_rig.h"
#include "support/il_generator.h"

namespace vek::test {
namespace {

/// Each off alone, and the constants through MIX sources and the w relocation on.
struct VornSetting {
  const char* name;
  sc::OptionSet suppressed;
  sc::OptionSet forced = {};
};

TEST(VornRewriteSettings, RandomProgramsOfBothStagesKeepTheirOutputsUnderEachSetting) {
  using enum sc::Option;
  const VornSetting kSettings[] = {
      {"no factoring", {FactorMultiplicands}},     {"no partial-write merges", {AlgebraicRewrites}},
      {"no w relocation", {RelocateWChannel}},     {"no add pairing", {PairAdds}},
      {"no pre-subtracts", {PresubtractRewrites}}, {"no MIX lowering", {MixLowering}},
      {"no predicated ifs", {PredicateIfs}},       {"constants through MIX", {}, {ConstantsThroughMix}},
      {"w relocated", {}, {RelocateWChannel}},
  };
  for (const VornSetting& setting : kSettings) {
    int compiled[2] = {};
    for (uint32_t seed = 1; seed <= 20; ++seed) {
      const bool vertex = seed % 2 == 1;
      MachineRig rig(DeviceClass::Vorn3);
      rig.nearly = true;
      rig.request.freeFloatConstants.reset();
      for (int slot = vertex ? 64 : 20; slot < (vertex ? kConstantPoolSize : 64); ++slot)
        rig.request.freeFloatConstants.set(slot);
      for (int slot = 24; slot < 32; ++slot) rig.request.freeIntConstants.set(slot);
      rig.context.suppressedOptions = setting.suppressed;
      rig.context.forcedOptions = setting.forced;
      const GeneratedIl generated = GenerateIl(seed, {.stage = vertex ? il::Stage::Vertex : il::Stage::Fragment,
                                                      .nesting = vertex ? 0 : 2,
                                                      .subroutines = false,
                                                      .integers = false,
                                                      .relativeAddressing = false,
                                                      .samples = !vertex});
      rig.constants = generated.constants;
      rig.input = [seed](int number, unsigned lane) { return GeneratedInput(1000 * seed + 16 * lane + number); };
      if (!rig.compile(generated.program)) continue;
      ++compiled[vertex];
      EXPECT_TRUE(rig.matchesReference(generated.program, generated.outputs)) << setting.name << ", seed " << seed;
    }
    EXPECT_GE(compiled[0], 8) << setting.name;
    EXPECT_GE(compiled[1], 4) << setting.name;
  }
}

}  // namespace
}  // namespace vek::test
