#include <set>
#include <sstream>

#include "base/text.h"
#include "il/codec.h"
#include "sc/ir/literals.h"
#include "sc/machine_rig.h"
#include "sc/opt/value_reads.h"
#include "sc/pipeline.h"
#include "sc/targets/target_compiler.h"
#include "sc/targets/target_info.h"
#include "support/il_cases.h"
#include "support/il_generator.h"
#include "support/il_text.h"
#include "support/seed_range.h"

namespace vek::test {
namespace {

using sc::Option;

constexpr il::Register kColor[] = {{il::RegisterType::PColor}};

void VaryInputs(MachineRig& rig, uint32_t seed = 0) {
  rig.input = [seed](int number, unsigned lane) { return GeneratedInput(1000 * seed + 16 * lane + number); };
}

TEST(MachineCode, HandComputedCasesHoldOnEveryClass) {
  for (DeviceClass deviceClass : {DeviceClass::Yolt5, DeviceClass::Yolt6, DeviceClass::Yolt7, DeviceClass::Yolt8}) {
    MachineRig rig(deviceClass);
    rig.constants.assign(kIlCaseConstants.begin(), kIlCaseConstants.end());
    const il::Stage stage = ToUnderlying(deviceClass) % 2 ? il::Stage::Vertex : il::Stage::Fragment;
    for (const IlCase& c : IlCases()) {
      ASSERT_TRUE(rig.compile(IlCaseProgram(c, stage))) << c;
      ASSERT_TRUE(rig.run()) << c;
      const Vec4 result = rig.result(IlCaseOutput(stage));
      EXPECT_TRUE(NearlyEqual(result, c.expected)) << c << "\n"
                                                   << testing::PrintToString(result) << "\n"
                                                   << rig.listing();
    }
  }
}

void FlagHeaders(sc::FlowGraph& graph, sc::BlockFlag flag) {
  for (sc::IRBlock* block : graph.blocks()) {
    if (block->is(sc::BlockKind::IfHeader, sc::BlockKind::LoopHeader)) block->flags.set(flag);
  }
}

struct Variant {
  const char* name;
  DeviceClass deviceClass;
  void (*setUp)(MachineRig&);
  int temporaries = 6;
  /// Lookups and divides in the programs.
  bool textures = false;
  /// The shapes of code that the passes that change the flow look for.
  bool flowShapes = false;
};

template <Option Off>
void Without(MachineRig& rig) {
  rig.context.suppressedOptions = {Off};
}

template <RequestFlag Flag>
void Requesting(MachineRig& rig) {
  ShaderCompilerSetOption(rig.request.flags, Flag, true);
}

/// Sixteen registers: whatever inputs the program declares reach into the last sixteen.
void SpillingInputs(MachineRig& rig) {
  rig.request.yolt.registerBudget = 16;
  rig.context.forcedOptions = {Option::SpillInputs};
}

const Variant kVariants[] = {
    {"Default", DeviceClass::Yolt7, [](MachineRig&) {}},
    {"Narrow", DeviceClass::Yolt8, [](MachineRig&) {}},
    {"PairedConstants", DeviceClass::Yolt10, [](MachineRig&) {}},
    {"Plain", DeviceClass::Yolt5,
     [](MachineRig& rig) {
       rig.context.suppressedOptions = {Option::ReorderInstructions, Option::MoveResultChannels,  Option::FoldPops,
                                        Option::ClausePushAndPop,    Option::MergeAluClauses,     Option::GroupExports,
                                        Option::PairRingExports,     Option::MergeIndexedAccesses};
     }},
    {"Jumps", DeviceClass::Yolt6,
     [](MachineRig& rig) {
       rig.beforeScheduling = [](auto& graph) { FlagHeaders(graph, sc::BlockFlag::JumpOverArms); };
     }},
    {"Predicated", DeviceClass::Yolt7,
     [](MachineRig& rig) { rig.beforeScheduling = [](auto& graph) { FlagHeaders(graph, sc::BlockFlag::Emulated); }; }},
    {"NoOptionalPasses", DeviceClass::Yolt7,
     [](MachineRig& rig) { rig.context.suppressedOptions = sc::OptionalPasses(); }},
    {"WholeDotProducts", DeviceClass::Yolt7,
     [](MachineRig& rig) { rig.context.suppressedOptions = {Option::SplitDotProducts}; }},
    {"ScratchArrays", DeviceClass::Yolt8,
     [](MachineRig& rig) { rig.context.suppressedOptions = {Option::ArraysInRegisters}; }},
    {"LateRegisters", DeviceClass::Yolt6,
     [](MachineRig& rig) { rig.context.suppressedOptions = {Option::EarlyRegisters}; }},
    {"Spilling", DeviceClass::Yolt7, [](MachineRig& rig) { rig.request.yolt.registerBudget = 12; }, 14},
    {"SpillingNarrow", DeviceClass::Yolt8, [](MachineRig& rig) { rig.request.yolt.registerBudget = 12; }, 14},
    {"PackedSpills", DeviceClass::Yolt7,
     [](MachineRig& rig) {
       rig.request.yolt.registerBudget = 12;
       rig.context.forcedOptions = {Option::PackSpills};
     },
     14},
    {"RelaxedFloat", DeviceClass::Yolt7,
     [](MachineRig& rig) { rig.request.flags.set(ToUnderlying(RequestFlag::RelaxedFloat)); }},
    {"InvariantResults", DeviceClass::Yolt8,
     [](MachineRig& rig) { rig.request.flags.set(ToUnderlying(RequestFlag::InvariantResults)); }},
    {"Textures", DeviceClass::Yolt7, [](MachineRig&) {}, 6, true},
    {"TexturesNarrow", DeviceClass::Yolt8, [](MachineRig&) {}, 6, true},
    {"TexturesSpilling", DeviceClass::Yolt6, [](MachineRig& rig) { rig.request.yolt.registerBudget = 12; }, 14, true},
    // The inputs go to scratch memory at the start of the program, and every block that reads one loads it again.
    {"SpilledInputs", DeviceClass::Yolt7, SpillingInputs, 14, false, true},
    {"SpilledInputsNarrow", DeviceClass::Yolt8, SpillingInputs, 14, true},
    // Value numbering, each of its rewrites without the others, and the forms of it that no request asks for.
    {"NoValueNumbering", DeviceClass::Yolt7, Without<Option::ValueNumbering>},
    {"NoMatchingChannels", DeviceClass::Yolt7, Without<Option::ReuseMatchingChannels>},
    {"NoValueSimplification", DeviceClass::Yolt8, Without<Option::SimplifyValues>},
    {"NoBranchFacts", DeviceClass::Yolt7, Without<Option::BranchFacts>},
    {"NoConstantIndexes", DeviceClass::Yolt7, Without<Option::ResolveConstantIndexes>},
    {"NoConstantsThroughMixes", DeviceClass::Yolt7, Without<Option::ConstantsThroughMix>},
    {"NoNormalisedAdds", DeviceClass::Yolt10, Without<Option::NormaliseAdds>},
    {"NoConstantIfs", DeviceClass::Yolt7, Without<Option::FoldConstantIfs>},
    {"NoExpandedDotProducts", DeviceClass::Yolt7, Without<Option::ExpandDotProducts>},
    {"NoDivisionsByConstants", DeviceClass::Yolt7, Without<Option::DivideByConstants>},
    {"RelaxedFloats", DeviceClass::Yolt7,
     [](MachineRig& rig) { ShaderCompilerSetOption(rig.request.flags, RequestFlag::RelaxedFloat, true); }},
    // The passes that change the flow, each off alone, and each way of flattening ifs that a request can ask for.
    {"NoMemoryForwarding", DeviceClass::Yolt8, Without<Option::ForwardMemoryValues>, 6, false, true},
    {"NoIfToSelect", DeviceClass::Yolt7, Without<Option::IfToSelect>, 6, false, true},
    {"NoDerivativePlacement", DeviceClass::Yolt7, Without<Option::PlaceDerivatives>, 6, true, true},
    {"NoDerivativeHoisting", DeviceClass::Yolt10, Requesting<RequestFlag::NoDerivativeHoisting>, 6, true, true},
    {"NoCountedLoops", DeviceClass::Yolt7, Without<Option::ConvertCountedLoops>, 6, false, true},
    {"NoUnrollingInSsa", DeviceClass::Yolt8, Without<Option::UnrollInSsa>, 6, false, true},
    {"NoFoldingAfterUnrolling", DeviceClass::Yolt10, Without<Option::FoldUnrolledLoops>, 6, true, true},
    {"NoIfFlattening", DeviceClass::Yolt7, Requesting<RequestFlag::NoIfFlattening>, 6, false, true},
    {"FlattenNever", DeviceClass::Yolt8, Requesting<RequestFlag::FlattenNever>, 6, false, true},
    {"FlattenByCost", DeviceClass::Yolt10, Requesting<RequestFlag::FlattenByCost>, 6, false, true},
    {"FlattenEagerly", DeviceClass::Yolt7, Requesting<RequestFlag::FlattenEagerly>, 6, false, true},
    {"FlattenAlways", DeviceClass::Yolt6, Requesting<RequestFlag::FlattenAlways>, 6, false, true},
    {"FlattenAlwaysWithTextures", DeviceClass::Yolt7, Requesting<RequestFlag::FlattenAlways>, 6, true, true},
    {"PackedChannels", DeviceClass::Yolt8, [](MachineRig& rig) { rig.context.forcedOptions = {Option::PackChannels}; },
     6, true, true},
    {"FlowShapesWithNothingOptional", DeviceClass::Yolt7,
     [](MachineRig& rig) { rig.context.suppressedOptions = sc::OptionalPasses(); }, 6, false, true},
    {"MatchedChannelsAndExpandedDots", DeviceClass::Yolt8,
     [](MachineRig& rig) {
       rig.context.forcedOptions = {Option::ReuseMatchingChannels};
       ShaderCompilerSetOption(rig.request.flags, RequestFlag::ExpandDotProducts, true);
     }},
};

class RandomPrograms : public testing::TestWithParam<Variant> {};

void ExpectRandomProgramsMatch(MachineRig& rig, const Variant& variant, const SeedRange& seeds) {
  for (uint32_t seed = seeds.first; seed < seeds.end; ++seed) {
    const il::Stage stage = seed % 2 ? il::Stage::Vertex : il::Stage::Fragment;
    const GeneratedIl generated = GenerateIl(seed, {.stage = stage,
                                                    .temporaries = variant.temporaries,
                                                    .kills = seed % 4 == 0,
                                                    .samples = variant.textures,
                                                    .divides = variant.textures,
                                                    .flowShapes = variant.flowShapes});
    rig.constants = generated.constants;
    VaryInputs(rig, seed);
    ASSERT_TRUE(rig.matchesReference(generated.program, generated.outputs)) << "seed " << seed;
  }
}

TEST_P(RandomPrograms, MatchTheReferenceInEveryLane) {
  MachineRig rig(GetParam().deviceClass);
  GetParam().setUp(rig);
  ExpectRandomProgramsMatch(rig, GetParam(), SeedRange(24));
}

/// Programs that once came out wrong, by variant and seed, kept whatever range of seeds a run asks for.
TEST(MachineCode, RandomProgramsThatOnceFailedMatch) {
  struct Found {
    std::string_view variant;
    uint32_t seed;
  };
  // A group that wrote two channels of a spilled value listed the later one of their chain first.
  constexpr Found kFound[] = {{"TexturesSpilling", 1065}};
  for (const Found& found : kFound) {
    const Variant& variant = *std::find_if(std::begin(kVariants), std::end(kVariants),
                                           [&](const Variant& v) { return v.name == found.variant; });
    MachineRig rig(variant.deviceClass);
    variant.setUp(rig);
    SeedRange seeds(1);
    seeds.first = found.seed;
    seeds.end = found.seed + 1;
    ExpectRandomProgramsMatch(rig, variant, seeds);
  }
}

TEST(MachineCode, RandomProgramsMatchWithEachRewriteOff) {
  for (const Option option : sc::kPeepholeRewriteOptions) {
    MachineRig rig;
    rig.context.suppressedOptions = {option};
    ExpectRandomProgramsMatch(rig, kVariants[0], SeedRange(4));
    if (HasFatalFailure()) return ADD_FAILURE() << "option " << static_cast<int>(option) << " off";
  }
}

INSTANTIATE_TEST_SUITE_P(MachineCode, RandomPrograms, testing::ValuesIn(kVariants),
                         [](auto& info) { return info.param.name; });

TEST(MachineCode, FetchesLeaveOutTheGradientsAndLevelsThatTheyKnow) {
  constexpr il::Register kPosition[] = {{il::RegisterType::Pos}};
  struct Case {
    std::string program;
    std::string_view fetch;
  };
  const std::string pixel = "fragment; dclres(0x201); dclinput(0xff) texcoord0; dclinput(0xff) texcoord1;";
  const std::string vertex = "vertex; dclres(0x201); dclinput(0xff) v0;";
  const Case kCases[] = {
      // The derivatives of its own coordinate are what a plain fetch takes.
      {pixel + "dsx r1, texcoord0; dsy r2, texcoord0; sample_grad(0x1) r0, texcoord0, r1, r2", "SAMPLE R0"},
      {pixel + "dsx r1, texcoord1; dsy r2, texcoord0; sample_grad(0x1) r0, texcoord0, r1, r2", "SAMPLE_G"},
      {pixel + "dsx r1, texcoord0; dsy r2, -texcoord0; sample_grad(0x1) r0, texcoord0, r1, r2", "SAMPLE_G"},
      {vertex + "defliteral l0, 0, 0, 0, 0; sample_lb(0x1) r0, v0, l0.x", "SAMPLE_LZ"},
      {vertex + "sample_lb(0x1) r0, v0, c0.y", "SAMPLE_L "},
  };
  for (const Case& c : kCases) {
    MachineRig rig;
    VaryInputs(rig);
    rig.constants = {{1, 0.5f, 2, 1}};
    const bool isPixel = c.program.starts_with("fragment");
    const std::string program = c.program + (isPixel ? "; mov pcolor0, r0" : "; add pos0, r0, v0");
    if (isPixel) {
      ASSERT_TRUE(rig.matchesReference(AssembleIl(program), kColor)) << program;
    } else {
      ASSERT_TRUE(rig.matchesReference(AssembleIl(program), kPosition)) << program;
    }
    EXPECT_EQ(rig.count(c.fetch), 1) << program << "\n" << rig.listing();
  }
}

/// A texture unit that answers each lookup with the level it would take, from the definition of a level: the base-2
/// logarithm of the longer gradient in texels. It holds one texture, whose sides differ, so that a mixed-up axis shows.
class LevelReporter {
 public:
  static constexpr std::array<int, 3> kSize = {32, 8, 128};
  explicit LevelReporter(int axes) : axes_(axes) {}

  void operator()(const gpu::TextureRequest& request, gpu::LaneVector& result) const {
    for (unsigned lane : SetBits(request.lanes)) {
      const std::array<float, 4> answer = answerOf(request, lane);
      for (unsigned c = 0; c < 4; ++c) result[c][lane] = answer[c];
    }
  }

 private:
  std::array<float, 4> answerOf(const gpu::TextureRequest& request, unsigned lane) const {
    switch (request.op) {
      case gpu::TextureOp::ResourceInfo:
        return {std::bit_cast<float>(kSize[0]), std::bit_cast<float>(kSize[1]), std::bit_cast<float>(kSize[2]),
                std::bit_cast<float>(8)};
      case gpu::TextureOp::SampleLevel: return {(*request.coordinates[3])[lane], 1, 0, 0};
      case gpu::TextureOp::SampleGradients: {
        float longer = 0;
        for (const gpu::LaneVector* gradient : {request.gradientX, request.gradientY}) {
          float squared = 0;
          for (int axis = 0; axis < axes_; ++axis) {
            const float texels = (*gradient)[axis][lane] * (request.normalized[axis] ? kSize[axis] : 1.0f);
            squared += texels * texels;
          }
          longer = std::max(longer, std::sqrt(squared));
        }
        return {std::log2(longer), 2, 0, 0};
      }
      default: return {NAN, 0, 0, 0};
    }
  }

  int axes_;
};

/// Where gradients may differ from pixel to pixel, a request may have the level computed from them and the fetch
/// take it: the level must be the one that the gradients give the texture unit. Gradients of constants stay with the
/// texture unit, except on a cube, where they are scaled to the face by the coordinate. The unit's own answer to the
/// gradients is the reference, for each kind of texture.
TEST(MachineCode, GradientsThatMayVaryGiveTheLevelOfAFetchThatTakesOne) {
  const struct {
    const char* resource;
    int axes;
    bool varyOnFaces = false;
  } kTextures[] = {{"0x101", 1}, {"0x201", 2}, {"0x301", 3}, {"0x401", 2, true}, {"0x1201", 2}};
  const std::pair<std::string_view, bool> kGradients[] = {
      {"sample_grad(0x1) r0, texcoord0, texcoord1, texcoord1.yzxw", true},
      {"mul r1, texcoord1, c0; sample_grad(0x1) r0, texcoord0, r1, -texcoord1.wzyx", true},
      {"sample_grad(0x1) r0, texcoord0, c0, c0.yxzw", false},
  };
  for (const auto& texture : kTextures) {
    for (const auto& [lookup, varies] : kGradients) {
      const std::string program = std::string("fragment; dclres(") + texture.resource +
                                  "); dclinput(0xff) texcoord0; dclinput(0xff) texcoord1; " + std::string(lookup) +
                                  "; mov pcolor0, r0";
      std::array<std::array<float, MachineRig::kLanes>, 2> levels{};
      for (const bool lowered : {false, true}) {
        MachineRig rig;
        VaryInputs(rig);
        rig.constants = {{0.0625f, -0.25f, 0.125f, 2}};
        rig.textures = LevelReporter(texture.axes);
        ShaderCompilerSetOption(rig.request.flags, RequestFlag::LowerGradientFetches, lowered);
        ASSERT_TRUE(rig.compile(AssembleIl(program))) << program;
        ASSERT_TRUE(rig.run()) << program << "\n" << rig.listing();
        const bool takesLevel = lowered && (varies || texture.varyOnFaces);
        EXPECT_EQ(rig.count("SAMPLE_G"), takesLevel ? 0 : 1) << program << "\n" << rig.listing();
        for (unsigned lane = 0; lane < MachineRig::kLanes; ++lane) {
          const Vec4 answer = rig.result(kColor[0], lane);
          EXPECT_EQ(answer[1], takesLevel ? 1 : 2) << program << ", lane " << lane;
          levels[lowered][lane] = answer[0];
        }
      }
      for (unsigned lane = 0; lane < MachineRig::kLanes; ++lane) {
        EXPECT_NEAR(levels[1][lane], levels[0][lane], 1e-4f * std::max(1.0f, std::abs(levels[0][lane])))
            << program << ", lane " << lane;
      }
    }
  }
}

TEST(MachineCode, FetchesByIndexReadTheirStream) {
  constexpr il::Register kPosition[] = {{il::RegisterType::Pos}};
  constexpr const char* kBodies[] = {
      "defliteral l0, 3, 0, 0, 0; vfetch(2) r0, l0; mov pos0, r0",
      "defliteral l0, 1, 2, 0, 0; defliteral l1, 1.5, 0.5, 2.0, 3.0; ftoi r1, index0; iadd r1, r1, l0.y;"
      "mov r0, l1; vfetch(5) r0.xz, r1.x; mul pos0, r0.zyxw, v0",
      "defliteral l0, 7, 0, 0, 0; vfetch(0) r0, l0; vfetch(1) r1, r0.w; add pos0, r0, r1",
  };
  MachineRig rig;
  VaryInputs(rig);
  for (const char* body : kBodies) {
    // The last case fetches at an index that its first fetch read: that stream holds small integers.
    rig.input = [](int number, unsigned vertex) {
      return number == 0 ? Vec4{1, 2, 3, std::bit_cast<float>(vertex % 5)} : GeneratedInput(16 * vertex + number);
    };
    EXPECT_TRUE(rig.matchesReference(AssembleIl(std::string("vertex; dclinput(0xff) v0;") + body), kPosition));
  }
}

TEST(MachineCode, FetchesThroughOneSystemValueStandTogether) {
  constexpr il::Register kPosition[] = {{il::RegisterType::Pos}};
  constexpr const char* kBodies[] = {
      "vfetch(2) r0, primindex0.x; mul r2, v0, v0; vfetch(3) r1, primindex0.x; mad pos0, r0, r1, r2",
      // The second fetch reads what the first one wrote, so it may not move up.
      "vfetch(2) r0, primindex0.x; vfetch(3) r1, primindex0.x; mov r0, r1.yxzw; vfetch(4) r0.xy, primindex0.x;"
      "add pos0, r0, r1",
  };
  MachineRig rig;
  VaryInputs(rig);
  for (const char* body : kBodies) {
    ASSERT_TRUE(rig.matchesReference(AssembleIl(std::string("vertex; dclinput(0xff) v0;") + body), kPosition)) << body;
    EXPECT_NE(rig.translated.find("= FETCHVERTEX PRIM0.xxxx over MFN0"), std::string::npos) << rig.translated;
  }
}

TEST(MachineCode, CopiesOfAVertexInputLeaveTheirSlotsToWorkThatStays) {
  // The position writes one channel over a vertex input, so its other channels are copied; the allocator merges the
  // copies into the input's register, so they must not push the clamped moves into a group of their own.
  constexpr il::Register kOutputs[] = {{il::RegisterType::Pos}, {il::RegisterType::TexCoord, 0}};
  const std::string program =
      "vertex; dclinput(0xff) v0; dclinput(0x3) v1; dcloutput(0) pos0; dcloutput(6) texcoord0; dclres(0x201);"
      "defliteral l0, 0, 0, 0, 1; mov r0, v0; sample_lb(0x1) r2, v1.xyyy, l0.x; mov r1.x, r2.x;"
      "add r2.x, r0.y, r1.x; mov r0.y, r2.x; mov r2.x, r1.x; mov r2.yz, v1.xxyx; mov r2.w, l0.w; mov pos0, r0;"
      "mov texcoord0:sat, r2";
  MachineRig rig;
  VaryInputs(rig);
  ASSERT_TRUE(rig.matchesReference(AssembleIl(program), kOutputs));
  EXPECT_EQ(rig.aluGroups(), 1) << rig.listing();
}

TEST(MachineCode, VertexOutputsTakeAnIndex) {
  constexpr il::Register kOutputs[] = {{il::RegisterType::Pos},
                                       {il::RegisterType::TexCoord, 0},
                                       {il::RegisterType::TexCoord, 1},
                                       {il::RegisterType::TexCoord, 2}};
  const std::string head =
      "vertex; dclinput(0xff) v0; dclinput(0xff) v1; dcloutput(0) pos0; dcloutput(6) texcoord0;"
      "dcloutput(6) texcoord1; dcloutput(6) texcoord2; dclarray texcoord0, texcoord2; mov pos0, v0;"
      "mov texcoord0, c1; mov texcoord1, c1.yxzw; mov texcoord2, c1.zwxy;";
  constexpr const char* kBodies[] = {
      "mova a0.x, c0.x; mov texcoord[a0.x+1], v0",
      "ftoi r1, v1; mov texcoord[r1.x+0], v0; mov texcoord[r1.y+1].yz, c2",
      // Each lane has an index of its own.
      "mova a0.x, v1.x; mov texcoord[a0.x+0], v0",
      // Partial writes, two components of the address register, and a direct write behind them.
      "mova a0.xy, v1.yx; mov texcoord[a0.x+1].yw, v0; add texcoord[a0.y+0].xy, v0, c1; mov texcoord1.z, c2.x",
      "mova a0.x, v1.y; ifc(gt) v1.x, v1.y; mov texcoord[a0.x+1].zw, c2; else; mov texcoord[a0.x+0].x, c2.y; endif",
      // The loop counter then reads and writes them through the same array.
      "def i0, 3, 0, 1, 0; mova a0.x, v1.x; mov texcoord[a0.x+0], v0; loop i0;"
      "add texcoord[loop+0].xz, texcoord[loop+0], c1; endloop",
  };
  MachineRig rig;
  rig.constants = {{1, 0, 2, 0}, {0.5f, 1.5f, 2.5f, 3.5f}, {4, 5, 6, 7}};
  // The indexes keep to the outputs: 0 to 2 in x, 0 or 1 in y.
  rig.input = [](int number, unsigned lane) {
    return number == 1 ? Vec4{static_cast<float>(lane % 3), static_cast<float>(lane % 2), 0, 0}
                       : GeneratedInput(16 * lane + number);
  };
  // The outputs are registers that the hardware indexes, or else scratch memory.
  for (const bool inRegisters : {true, false}) {
    if (!inRegisters) rig.context.suppressedOptions = {sc::Option::ArraysInRegisters};
    for (const char* body : kBodies) EXPECT_TRUE(rig.matchesReference(AssembleIl(head + body), kOutputs)) << body;
    EXPECT_EQ(rig.count("[a.x]") > 0, inRegisters) << rig.listing();
  }
}

TEST(MachineCode, NoiseFollowsItsDefinition) {
  constexpr il::Register kPosition[] = {{il::RegisterType::Pos}};
  constexpr const char* kBodies[] = {
      "noise(0) r0.x, r1", "noise(1) r0.xy, r1.yxzw", "noise(2) r0.xyz, -r1",
      "noise(3) r0, r1",   "noise(3) r0.zw, r1.wzyx",
  };
  for (DeviceClass deviceClass : {DeviceClass::Yolt7, DeviceClass::Yolt8}) {
    MachineRig rig(deviceClass);
    for (int slot = 128; slot < 256; ++slot) rig.request.freeFloatConstants.set(slot);
    // Bit for bit, which the rewrites that may change the last bits of a result do not promise.
    rig.request.flags.set(ToUnderlying(RequestFlag::InvariantResults));
    rig.constants = {{1.37f, 0.71f, 2.13f, -0.53f}};
    VaryInputs(rig);
    for (const char* body : kBodies) {
      const std::string text =
          std::string("vertex; dclinput(0xff) v0; mul r1, v0, c0; mov r0, c0;") + body + "; mov pos0, r0";
      EXPECT_TRUE(rig.matchesReference(AssembleIl(text), kPosition)) << body;
    }
  }
}

TEST(MachineCode, InterfacesBeyondTheirTablesAreRefused) {
  for (const bool fragment : {false, true}) {
    for (const int count : {48, 49}) {
      std::string text = fragment ? "fragment; mov r0, c0;" : "vertex; dcloutput(0) out0; mov out0, v0;";
      for (int n = 0; n < count; ++n) {
        text += fragment ? Format("dclinput(0xff) texcoord%d; add r0, r0, texcoord%d;", n, n)
                         : Format("dcloutput(6) out%d; mov out%d, v0;", n + 1, n + 1);
      }
      MachineRig rig;
      const testing::AssertionResult compiled = rig.compile(AssembleIl(text + (fragment ? "mov pcolor0, r0" : "")));
      EXPECT_EQ(static_cast<bool>(compiled), count == 48) << text;
      EXPECT_EQ(std::string_view(compiled.message()).starts_with("error 20 "), count > 48) << compiled.message();
    }
  }
}

/// A fragment program with two texture coordinates and `body` between its declarations and its end.
class FragmentCode : public testing::Test {
 protected:
  FragmentCode() {
    for (uint32_t n = 0; n < 200; ++n) rig.constants.push_back(GeneratedInput(n));
    VaryInputs(rig);
  }

  testing::AssertionResult matches(const std::string& body) {
    return rig.matchesReference(AssembleIl("fragment; dclinput(0xff) texcoord0; dclinput(0xff) texcoord1;" + body),
                                kColor);
  }
  int groups() const { return static_cast<int>(std::get<yolt::PixelStageRecord>(rig.output.record).aluCost) - 1; }
  unsigned registers() const { return yolt::program_resources::RegisterCount::get(rig.head().resources); }
  /// The number of the first group of the listing that holds `text`; -1 for none.
  int groupOf(std::string_view text) const {
    std::istringstream lines(rig.listing());
    int group = -1;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      int number = -1;
      std::string slot;
      if (words >> number >> slot && slot.size() == 2 && slot[1] == ':') group = number;
      if (line.find(text) != std::string::npos) return group;
    }
    return -1;
  }

  MachineRig rig;
};

TEST_F(FragmentCode, IndependentScalarOperationsShareAGroup) {
  ASSERT_TRUE(
      matches("add r0.x, texcoord0.x, c0.x; mul r1.x, texcoord0.y, c0.x; max r2.x, texcoord0.z, c0.x;"
              "min r3.x, texcoord0.w, c0.x; add r4.x, texcoord1.x, c0.y;"
              "mad r0.x, r0.x, r1.x, r2.x; add r0.y, r3.x, r4.x; mov pcolor0, r0.xyxy"));
  // One group for the five and one for the two that combine them, which the export reads as they are: split four
  // and one, the five would leave the combining add a group later.
  EXPECT_NE(rig.listing().find("t: "), std::string::npos) << rig.listing();
  EXPECT_EQ(groups(), 2) << rig.listing();
  EXPECT_LE(registers(), 2u);
}

TEST_F(FragmentCode, AResultWhoseSlotIsTakenMovesToTheFirstFreeChannel) {
  // The two adds both write x and share the first group. The second takes y, the first free channel, although the
  // chain that follows keeps y busy and z and w have nothing to do.
  ASSERT_TRUE(
      matches("add r0.x, texcoord0.x, c0.x; add r1.x, texcoord0.y, c0.y; mul r2.y, r0.x, c1.y;"
              "mad r2.y, r2.y, r2.y, c2.y; mad r2.y, r2.y, r2.y, c3.y; mad r2.y, r2.y, r2.y, c4.y;"
              "add r0.y, r1.x, r2.y; mov pcolor0, r0.xyxy"));
  EXPECT_EQ(groups(), 6) << rig.listing();
  EXPECT_EQ(rig.count("z: ") + rig.count("w: "), 0) << rig.listing();
}

TEST_F(FragmentCode, AClampedCopyOfAFetchWithChannelsWrittenOverItClampsAsItGoes) {
  // The fetch cannot clamp, so the clamped copy of it goes in front of the moves over it, which clamp themselves:
  // the copy of the whole no longer waits for them. Value numbering leaves the second form as the first.
  struct Case {
    const char* body;
    int groups;
  };
  constexpr Case kCases[] = {
      {"mov r2.yz, texcoord1.xxyx; mov r2.w, c0.w; mov r0:sat, r2; mov pcolor0, r0", 1},
      {"mov r2.yz, texcoord1.xxyx; mov r2.w, c0.w; mov r0:sat, r2; add pcolor0, r0, texcoord0", 2},
      {"mov r1.x, r2.x; mov r2.x, r1.x; mov r2.yz, texcoord1.xxyx; mov r2.w, c0.w; mov r0:sat, r2;"
       "add pcolor0, r0, texcoord0",
       2},
      {"mul r2.yz, texcoord1.xxyx, c1; mov r0:sat, r2; add pcolor0, r0, texcoord0", 2},
      // Read through a swizzle, the copy stays behind the moves.
      {"mul r2.yz, texcoord1.xxyx, c1; mov r0:sat, r2.yxzw; add pcolor0, r0, texcoord0", 3},
  };
  for (const Case& c : kCases) {
    ASSERT_TRUE(matches(std::string("dclres(0x201); sample(0x1) r2, texcoord0;") + c.body)) << c.body;
    EXPECT_EQ(groups(), c.groups) << c.body << "\n" << rig.listing();
  }
}

TEST_F(FragmentCode, AnIndexIsComputedFiveGroupsBeforeItIsUsed) {
  // A chain of single channels leaves room beside it for the read through the address register.
  ASSERT_TRUE(
      matches("max r2.x, texcoord0.x, c0.y; mova a0.x, r2.x; mul r1.x, texcoord1.x, c1.x; mad r1.x, r1.x, r1.x, c2.x;"
              "mad r1.x, r1.x, r1.x, c3.x; mad r1.x, r1.x, r1.x, c4.x; mad r1.x, r1.x, r1.x, c5.x;"
              "mov r3.x, c[a0.x+0].y; add pcolor0, r1.x, r3.x"));
  EXPECT_GE(groupOf("MOVA"), groupOf("MAX") + 5) << rig.listing();
}

TEST_F(FragmentCode, AProductThatAMultiplyAddAddsCostsNoLatency) {
  // Latencies of the edges from the multiplies into the multiply-adds, by the source that they feed.
  std::map<int, std::optional<int>> latencies;
  rig.afterScheduling = [&](sc::FlowGraph& graph) {
    const sc::TargetInfo& machine = graph.target().targetInfo();
    graph.forEachInstruction([&](sc::IRInst* inst) {
      for (int i = 1; i <= inst->numSources() && inst->is(sc::Op::MULADD_V); ++i) {
        const sc::IRInst* def = inst->sourceDef(i);
        if (def && def->is(sc::Op::MUL_V)) latencies[i] = machine.edgeLatency(*def, *inst, i);
      }
    });
  };
  const std::string body = "mul r0, texcoord0, c0; mad r1, texcoord1, c1, r0; mad r2, r0, c2, r1; mov pcolor0, r2";
  ASSERT_TRUE(matches(body));
  EXPECT_EQ(latencies, (std::map<int, std::optional<int>>{{1, std::nullopt}, {3, std::nullopt}}));

  rig.context.forcedOptions = {Option::PairMultiplyAdds};
  ASSERT_TRUE(matches(body));
  EXPECT_EQ(latencies, (std::map<int, std::optional<int>>{{1, std::nullopt}, {3, 0}}));
}

TEST_F(FragmentCode, AThreeSourceOperationOfConstantsLeavesTheScalarSlotToOthers) {
  // The multiply-add would fit the scalar slot of the first group but for its need of a register.
  ASSERT_TRUE(
      matches("defliteral l0, 0.5, 0, 0, 0; add r0.x, texcoord0.x, c0.x; mul r1.x, texcoord0.y, c0.x;"
              "max r2.x, texcoord0.z, c0.x; min r3.x, texcoord0.w, c0.x; mad r4.x, c1.x, c2.x, l0.x;"
              "add r0.x, r0.x, r1.x; add r2.x, r2.x, r3.x; add r0.x, r0.x, r2.x; add r0.y, r4.x, c3.x;"
              "mov pcolor0, r0.xyxy"));
  EXPECT_EQ(rig.count("t: MULADD"), 0) << rig.listing();
  EXPECT_LE(groups(), 4) << rig.listing();
}

TEST_F(FragmentCode, ADotProductHandsAProductToAFreeSlotWhenAsked) {
  const std::string body =
      "add r1.x, texcoord1.x, c1.x; dp4 r0.x, texcoord0, c0; mul r0.y, r1.x, c2.x; mov r0.zw, c3;"
      "mov pcolor0, r0";
  // The add fills the x slot, so the whole dot product waits for the next group and the multiply for the one after.
  ASSERT_TRUE(matches(body));
  const int split = groups();
  EXPECT_EQ(rig.count("MUL"), 2) << rig.listing();
  EXPECT_NE(rig.listing().find("DOT4 _, prev.w, 1.0"), std::string::npos) << rig.listing();

  rig.context.suppressedOptions = {Option::SplitDotProducts};
  ASSERT_TRUE(matches(body));
  EXPECT_EQ(rig.count("MUL"), 1) << rig.listing();
  EXPECT_LT(split, groups()) << rig.listing();
}

TEST_F(FragmentCode, AMultiplyAddTakesOnTheProductsThatADotProductHasHandedOn) {
  // The chain on r1.x keeps the x slot for three groups, and the dot product waits. Its top product goes to a multiply,
  // and two more to multiply-adds, which have no word for an absolute value: such a factor stays in the dot product.
  // What is left, the last product and the part that adds the others, is a multiply-add of its own in one slot.
  constexpr struct {
    const char* dot;
    int multiplyAdds;
  } kCases[] = {
      {"dp4 r0.x, texcoord0, c0", 3},
      {"dp4 r0.x, -texcoord0, c0", 3},
      {"dp4(1) r0.x, texcoord0, c0", 3},
      {"dp4 r0.x, texcoord0:abs, c0", 0},
  };
  for (const auto& c : kCases) {
    ASSERT_TRUE(
        matches(Format("add r1.x, texcoord1.x, c1.x; add r1.y, texcoord1.y, c1.y; add r1.z, texcoord1.z, c1.z;"
                       "mul r1.x, r1.x, r1.y; mul r1.x, r1.x, r1.z; max r1.x, r1.x, c2.x; mul r1.x, r1.x, c2.y;"
                       "%s; mov r0.y, r1.x; mov r0.zw, c3; mov pcolor0, r0",
                       c.dot)))
        << c.dot;
    EXPECT_EQ(rig.count("MULADD"), c.multiplyAdds) << c.dot << "\n" << rig.listing();
  }
}

TEST_F(FragmentCode, FetchesShareClausesOfEightUnlessOneNeedsAnother) {
  std::string body = "dclres(0x201); dclres(0x202); mov r1, c0;";
  for (int n = 0; n < 9; ++n) body += Format("add r0, texcoord0, c%d; sample(0x1) r0, r0; add r1, r1, r0;", n);
  ASSERT_TRUE(matches(body + "mov pcolor0, r1"));
  EXPECT_EQ(rig.count("TEX"), 2) << rig.listing();

  ASSERT_TRUE(
      matches("dclres(0x201); dclres(0x202); sample(0x1) r0, texcoord0; sample(0x2) r0, r0.zyxx; mov pcolor0, r0:sat"));
  EXPECT_EQ(rig.count("TEX"), 2) << rig.listing();
}

/// 140 vectors, all live round a loop that stays, which ends with `loopEnd`; their sum from `start` is the colour.
std::string ManyLiveVectors(const std::string& loopEnd, const std::string& start) {
  constexpr int kVectors = 140;
  std::string body = "def i0, 2, 0, 1, 0;";
  for (int n = 1; n <= kVectors; ++n) body += Format("add r%d, texcoord0, c%d;", n, n);
  body += "loop i0;";
  for (int n = 1; n <= kVectors; ++n) body += Format("add r%d, r%d, texcoord1;", n, n);
  body += loopEnd + "endloop; mov r0, " + start + ";";
  for (int n = 1; n <= kVectors; ++n) body += Format("add r0, r0, r%d;", n);
  return body + "mov pcolor0, r0";
}

TEST_F(FragmentCode, MoreLiveVectorsThanRegistersSpill) {
  const std::string body = ManyLiveVectors("", "c0");
  rig.context.suppressedOptions = {Option::UnrollBeforeSsa};
  ASSERT_TRUE(matches(body));
  EXPECT_GT(rig.head().scratchElements, 0u);
  EXPECT_LE(registers(), 126u);

  rig.context.suppressedOptions = {Option::UnrollBeforeSsa, Option::AllowSpilling};
  EXPECT_FALSE(matches(body));
  EXPECT_TRUE(rig.output.code.empty());
}

TEST_F(FragmentCode, SpilledValuesOfOneGroupShareSlotsWhenPacked) {
  // Every scalar is live from the first sum to the second; groups compute several of them in different channels.
  constexpr int kScalars = 80;
  std::string body = "mov r0, c0;";
  for (int n = 1; n <= kScalars; ++n) body += Format("add r%d.x, texcoord0.%c, c%d.y;", n, "xyzw"[n % 4], n);
  for (int n = 1; n <= kScalars; ++n) body += Format("add r0.x, r0.x, r%d.x;", n);
  for (int n = kScalars; n >= 1; --n) body += Format("mad r0.y, r0.y, c0.z, r%d.x;", n);
  body += "mov pcolor0, r0";

  rig.request.yolt.registerBudget = 12;
  ASSERT_TRUE(matches(body));
  const uint32_t slots = rig.head().scratchElements;
  rig.context.forcedOptions = {Option::PackSpills};
  ASSERT_TRUE(matches(body));
  EXPECT_GT(rig.head().scratchElements, 0u);
  EXPECT_LT(rig.head().scratchElements, slots);
}

TEST_F(FragmentCode, SpillsPastTheEndOfScratchMemoryRunOutOfRegisters) {
  rig.context.suppressedOptions = {Option::UnrollBeforeSsa, Option::ArraysInRegisters};
  // The spilled values go behind the array, and the machine addresses 4096 elements in all.
  const std::string values = ManyLiveVectors("mov x0[0], r1;", "x0[1]");
  ASSERT_TRUE(matches("dclitemp x0[4000];" + values));
  EXPECT_GT(rig.head().scratchElements, 4000u);
  const testing::AssertionResult compiled = matches("dclitemp x0[4090];" + values);
  EXPECT_TRUE(std::string_view(compiled.message()).starts_with("error 3 ")) << compiled.message();
  EXPECT_TRUE(rig.output.code.empty());
}

/// What the spill code left in front of and behind each group of a block.
struct SpillTraffic {
  int loads = 0;
  int wholeLoads = 0;   ///< Of all four channels.
  int sharedLoads = 0;  ///< Of a slot that another load in front of the same group reads.
  int closeStores = 0;  ///< Whose every reload is in front of one of the two groups behind it.
};

int SpillSlot(const sc::IRInst& access) { return sc::SourceLiteral(access, 2, sc::kX)->asInt(); }

SpillTraffic CountSpillTraffic(sc::FlowGraph& graph) {
  SpillTraffic traffic;
  const auto isSpill = [](const sc::IRInst* inst, sc::Op op) {
    return inst->is(op) && inst->has(sc::InstFlag::SpillAccess);
  };
  for (sc::IRBlock* block : graph.blocks()) {
    const std::vector<sc::IssueGroup> groups = sc::IssueGroupsOf(*block);
    std::map<int, std::vector<size_t>> loadsOfSlot;  // the groups behind the loads of each slot
    std::map<int, std::vector<size_t>> storesOfSlot;
    std::set<std::pair<size_t, int>> loaded;
    for (size_t g = 0; g < groups.size(); ++g) {
      const sc::IRInst* inst = groups[g].front();
      if (isSpill(inst, sc::Op::STORE)) storesOfSlot[SpillSlot(*inst)].push_back(g);
      if (!isSpill(inst, sc::Op::LOAD)) continue;
      size_t reader = g;
      while (reader < groups.size() && (isSpill(groups[reader].front(), sc::Op::LOAD))) ++reader;
      const int slot = SpillSlot(*inst);
      ++traffic.loads;
      traffic.wholeLoads += inst->writtenChannels() == sc::ChannelSet::all();
      traffic.sharedLoads += !loaded.emplace(reader, slot).second;
      loadsOfSlot[slot].push_back(reader);
    }
    for (const auto& [slot, stores] : storesOfSlot) {
      const auto& readers = loadsOfSlot[slot];
      if (stores.size() != 1 || readers.empty()) continue;
      // Counted in groups of code of the program's own.
      const auto own = [&](size_t from, size_t to) {
        int count = 0;
        for (size_t g = from; g < to; ++g) count += !groups[g].front()->has(sc::InstFlag::SpillAccess);
        return count;
      };
      traffic.closeStores += std::all_of(readers.begin(), readers.end(),
                                         [&](size_t r) { return r > stores[0] && own(stores[0], r + 1) <= 2; });
    }
  }
  return traffic;
}

TEST_F(FragmentCode, SpillCodeReloadsOnlyWhatItMustAndAsTheClassReads) {
  // Scalars live from the first sum to the second, and products that the next instruction adds up.
  constexpr int kScalars = 80;
  std::string body = "mov r0, c0;";
  for (int n = 1; n <= kScalars; ++n) body += Format("add r%d.x, texcoord0.%c, c%d.y;", n, "xyzw"[n % 4], n);
  for (int n = 1; n <= kScalars; ++n) {
    body +=
        Format("add r0.x, r0.x, r%d.x; mul r100.x, texcoord1.%c, c%d.z; add r0.z, r0.z, r100.x;", n, "xyzw"[n % 4], n);
  }
  for (int n = kScalars; n >= 2; n -= 2) body += Format("mad r0.y, r%d.x, r%d.x, r0.y;", n, n - 1);
  body += "mov pcolor0, r0";

  struct Case {
    DeviceClass deviceClass;
    bool readsWholeElements;
    bool packed = false;
  };
  constexpr Case kCases[] = {{DeviceClass::Yolt5, true},
                             {DeviceClass::Yolt6, true},
                             {DeviceClass::Yolt7, false},
                             {DeviceClass::Yolt8, false},
                             {DeviceClass::Yolt7, false, true}};
  for (const Case& c : kCases) {
    MachineRig spilling(c.deviceClass);
    if (c.packed) spilling.context.forcedOptions = {Option::PackSpills};
    spilling.constants = rig.constants;
    VaryInputs(spilling);
    spilling.request.yolt.registerBudget = 12;
    SpillTraffic traffic;
    spilling.afterAllocation = [&](sc::FlowGraph& graph) { traffic = CountSpillTraffic(graph); };
    ASSERT_TRUE(spilling.matchesReference(
        AssembleIl("fragment; dclinput(0xff) texcoord0; dclinput(0xff) texcoord1;" + body), kColor));
    EXPECT_GT(traffic.loads, 0);
    EXPECT_EQ(traffic.wholeLoads == traffic.loads, c.readsWholeElements)
        << traffic.wholeLoads << " of " << traffic.loads;
    EXPECT_EQ(traffic.sharedLoads, 0);
    EXPECT_EQ(traffic.closeStores, 0);
  }
}

TEST_F(FragmentCode, SpilledMovesOfConstantsAreReadFromTheConstantWhereTheGroupHasRoom) {
  // Values whose x is a move of `moved` live across a loop, which leaves too few registers for them. Behind it, each
  // is read by a group of four multiply-adds that read `read` as well, and at most four constant components, or on
  // device class 10 two halves of constant registers.
  constexpr int kValues = 16;
  const auto program = [](const char* moved, const char* read) {
    std::string body = "def i0, 2, 0, 1, 0;";
    for (int n = 1; n <= kValues; ++n) {
      body += Format("mov r%d.x, %s; add r%d.y, texcoord0.%c, c%d.x;", n, moved, n, "xyzw"[n % 4], n + 10);
    }
    body += "mov r0, texcoord1; loop i0; add r0, r0, texcoord1; mul r0, r0, c0; endloop;";
    for (int n = 1; n <= kValues; ++n) body += Format("mad r0, r%d.xyxy, %s, r0;", n, read);
    return body + "mov pcolor0, r0";
  };
  struct Case {
    DeviceClass deviceClass;
    const char* moved;
    const char* read;
    bool readsConstant;
  };
  constexpr Case kCases[] = {
      {DeviceClass::Yolt7, "c9.y", "c5.xxxx", true},
      {DeviceClass::Yolt7, "c9.y", "c5.xyzw", false},  // a fifth component
      {DeviceClass::Yolt8, "c9.y", "c5.xxzz", true},
      {DeviceClass::Yolt10, "c9.y", "c5.xxzz", false},  // a third half
      {DeviceClass::Yolt10, "c5.y", "c5.xxzz", true},   // the half of c5.x
  };
  std::vector<int> groupCounts;
  for (const Case& c : kCases) {
    MachineRig spilling(c.deviceClass);
    spilling.constants = rig.constants;
    VaryInputs(spilling);
    spilling.request.yolt.registerBudget = 12;
    // Each value keeps a move of its own, which value numbering would make one.
    spilling.context.suppressedOptions = {Option::UnrollBeforeSsa, Option::ValueNumbering};
    const std::string body = program(c.moved, c.read);
    ASSERT_TRUE(spilling.matchesReference(
        AssembleIl("fragment; dclinput(0xff) texcoord0; dclinput(0xff) texcoord1;" + body), kColor))
        << body;
    // What the groups behind the loop read of the moved constant, directly or through a copy made for them.
    const std::string listing = spilling.listing();
    std::string constant = c.moved;
    constant[0] = 'C';
    int direct = 0, copies = 0;
    std::istringstream lines(listing.substr(listing.find("LOOP_END")));
    for (std::string line; std::getline(lines, line);) {
      if (line.find(constant) == std::string::npos) continue;
      direct += line.find("MULADD") != std::string::npos;
      copies += line.find("MOV") != std::string::npos;
    }
    EXPECT_EQ(direct > 0, c.readsConstant) << c.read << "\n" << listing;
    EXPECT_EQ(copies > 0, !c.readsConstant) << c.read << "\n" << listing;
    groupCounts.push_back(static_cast<int>(std::get<yolt::PixelStageRecord>(spilling.output.record).aluCost));
  }
  // The first two differ only in the constant components that the groups read.
  EXPECT_LT(groupCounts[0], groupCounts[1]);
}

TEST_F(FragmentCode, SpilledValuesThatTwoWritersSetToConstantsKeepEachWritersValue) {
  // Each value's x is a move of one constant on one path and of another on the other, and is read behind the loop,
  // across which too few registers are left for them. A spilled move of a constant is repeated in front of its
  // reader in place of a reload, which is right only where that one move writes the value.
  constexpr int kValues = 16;
  struct Case {
    const char* name;
    const char* open;  ///< The first path begins, with `first` behind it.
    const char* turn;  ///< Then the second begins, with `second` behind it.
    const char* close;
  };
  constexpr Case kCases[] = {
      {"arms of an if", "ifc(lt) texcoord0.x, texcoord1.y;", "else;", "endif;"},
      {"in front of a loop and in it", "", "loop i0; add r0, r0, texcoord1; breakc(lt) texcoord0.x, texcoord1.y;",
       "endloop;"},
  };
  for (const Case& c : kCases) {
    std::string body = "def i0, 2, 0, 1, 0; mov r0, texcoord1;", first, second;
    for (int n = 1; n <= kValues; ++n) {
      body += Format("add r%d.y, texcoord0.%c, c%d.x;", n, "xyzw"[n % 4], n + 10);
      first += Format("mov r%d.x, c%d.y;", n, n + 10);
      second += Format("mov r%d.x, c%d.z;", n, n + 10);
    }
    body += c.open + first + c.turn + second + c.close;
    body += "loop i0; add r0, r0, texcoord1; mul r0, r0, c0; endloop;";
    for (int n = 1; n <= kValues; ++n) body += Format("mad r0, r%d.xyxy, c5, r0;", n);
    body += "mov pcolor0, r0";

    for (const auto& [deviceClass, packed] :
         {std::pair{DeviceClass::Yolt7, false}, std::pair{DeviceClass::Yolt8, false},
          std::pair{DeviceClass::Yolt7, true}}) {
      MachineRig spilling(deviceClass);
      if (packed) spilling.context.forcedOptions = {Option::PackSpills};
      spilling.constants = rig.constants;
      VaryInputs(spilling);
      spilling.request.yolt.registerBudget = 12;
      spilling.context.suppressedOptions = {Option::UnrollBeforeSsa};
      ASSERT_TRUE(spilling.matchesReference(
          AssembleIl("fragment; dclinput(0xff) texcoord0; dclinput(0xff) texcoord1;" + body), kColor))
          << c.name << ", class " << ToUnderlying(deviceClass) << (packed ? ", packed" : "");
      EXPECT_GT(spilling.head().scratchElements, 0u) << c.name;
    }
  }
}

TEST_F(FragmentCode, RunsOfStoresKeepTheirValuesWhenRegistersRunOut) {
  rig.context.suppressedOptions = {Option::UnrollBeforeSsa, Option::ArraysInRegisters};
  ASSERT_TRUE(matches("dclitemp x0[4];" +
                      ManyLiveVectors("mov x0[0], r1; mov x0[1], r2; mov x0[2], r3; mov x0[3], r4;", "x0[1]")));
  EXPECT_GT(rig.head().scratchElements, 4u);
  EXPECT_EQ(rig.count("burst 3"), 1) << rig.listing();
}

TEST_F(FragmentCode, ThousandsOfInstructionsSplitIntoClausesAndCompileAlike) {
  std::string body = "mov r0, texcoord0; mov r1, texcoord1;";
  for (int n = 0; n < 1000; ++n) body += Format("min r2, r0.yzwx, c%d; max r0, r1, -r2; mov r1, r2;", n % 200);
  ASSERT_TRUE(matches(body + "mov pcolor0, r0"));
  // The program reads no literals, so each slot of a clause is a line of its own.
  std::vector<int> clauses;
  std::istringstream lines(rig.listing());
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" ALU") != std::string::npos) clauses.push_back(0);
    if (line.find(": ") == line.find_first_of("xyzwt") + 1 && !clauses.empty()) ++clauses.back();
  }
  EXPECT_GT(clauses.size(), 20u);
  EXPECT_LE(*std::max_element(clauses.begin(), clauses.end()), 128) << rig.listing();
  const std::vector<uint32_t> first = rig.output.code;
  ASSERT_TRUE(matches(body + "mov pcolor0, r0"));
  EXPECT_EQ(rig.output.code, first);
}

/// `runs` branches one after another, then `depth` nested inside each other.
std::string LongAndDeepBranches(int runs, int depth) {
  std::string body = "mov r0, texcoord0; mov r1, texcoord1;";
  for (int n = 0; n < runs; ++n)
    body +=
        Format("ifc(lt) r0.x, r1.y; add r0, r0.yzwx, c%d; else; mul r1, r1.wxyz, c%d; endif;", n % 200, (n + 1) % 200);
  for (int n = 0; n < depth; ++n)
    body += Format("ifc(ge) r0.%c, r1.%c; add r0, r0.yzwx, c%d;", "xyzw"[n % 4], "yzwx"[n / 4 % 4], n % 200);
  for (int n = 0; n < depth; ++n) body += "endif;";
  return body + "add pcolor0, r0, r1";
}

TEST_F(FragmentCode, LongAndDeeplyNestedBranchesCompile) {
  EXPECT_TRUE(matches(LongAndDeepBranches(300, 60)));
  // As deep as the reader allows. The outer joins gather thousands of phis, which must be neither searched for each
  // new one nor walked again for each level.
  const il::Tokens tokens = il::Encode(
      AssembleIl("fragment; dclinput(0xff) texcoord0; dclinput(0xff) texcoord1;" + LongAndDeepBranches(1000, 500)));
  TestHost host;
  sc::CompilerContext context(host.record);
  EXPECT_EQ(context.compile(RequestFor(tokens), rig.output), sc::CompileError::None);
}

/// Loops that may break stay loops, and run once; the innermost `counted` run twice and unroll. The program reads
/// `live` registers behind them that it wrote in front.
il::Program LoopNest(int depth, int counted, int live = 0) {
  std::string body = "def i0, 1, 0, 1, 0; def i1, 2, 0, 1, 0; mov r0, texcoord0;";
  // Each of them a product of its own, so that none is computed twice.
  for (int r = 1; r <= live; ++r) body += Format("mul r%d, texcoord0.%c, c%d;", r, "xyzw"[r % 4], r / 4 % 4);
  for (int n = 0; n < depth; ++n) {
    body += n < depth - counted ? Format("loop i0; add r0, r0, c%d; breakc(gt) texcoord0.x, c1.w;", n % 4)
                                : Format("loop i1; add r0, r0, c%d;", n % 4);
  }
  for (int n = 0; n < depth; ++n) body += "endloop;";
  for (int r = 1; r <= live; ++r) body += Format("mad r0, r0, c1, r%d;", r);
  return AssembleIl("fragment; dclinput(0xff) texcoord0;" + body + "mov pcolor0, r0");
}

TEST(MachineCode, LoopsNestAsDeepAsTheTargetAllowsAndNoDeeper) {
  MachineRig rig;
  VaryInputs(rig);
  rig.constants = {{1, 0.5f, 2, 1}, {0.5f, 1, 1, 0}, {1, 1, 0.5f, 1}, {2, 1, 1, 0.5f}};
  ASSERT_TRUE(rig.compile(LoopNest(1, 0)));
  const int limit = rig.context.target().limits().loopDepth;
  ASSERT_TRUE(rig.matchesReference(LoopNest(limit, 0), kColor));
  EXPECT_EQ(rig.count("LOOP_END"), limit);
  ASSERT_TRUE(rig.matchesReference(LoopNest(limit + 2, 2), kColor));
  EXPECT_EQ(rig.count("LOOP_END"), limit);
  for (const il::Program& program :
       {LoopNest(limit + 1, 0), LoopNest(limit + 3, 2), LoopNest(400, 0), LoopNest(400, 400)}) {
    const testing::AssertionResult compiled = rig.compile(program);
    EXPECT_TRUE(std::string_view(compiled.message()).starts_with("error 6 ")) << compiled.message();
    // It fails as soon as the loops are read, before any pass has run.
    EXPECT_EQ(rig.translated, "");
  }

  // Trying again without unrolling, to spill less, makes the nest too deep: the spilling code stands.
  rig.request.yolt.registerBudget = 12;
  ASSERT_TRUE(rig.matchesReference(LoopNest(limit + 2, 2, 16), kColor));
  EXPECT_EQ(rig.count("LOOP_END"), limit);
  EXPECT_GT(rig.context.retry.spilledRanges, 0);
}

TEST(MachineCode, LanesOfOneQuadPartWays) {
  MachineRig rig;
  // The lanes of the first quad hold every pair of x and y.
  rig.input = [](int, unsigned lane) {
    return Vec4{static_cast<float>(lane % 4), static_cast<float>(lane % 2), static_cast<float>(lane / 2 % 2), 1};
  };
  rig.constants = {{1, 2, 3, 4}, {0.5f, 0, 1, 2}, {0.25f, 0.5f, 0.75f, 1}, {2, 2, 2, 2}};
  ASSERT_TRUE(rig.matchesReference(
      AssembleIl("fragment; dclinput(0xff) texcoord0; def i0, 4, 0, 1, 0; mov r0, c0; ifc(lt) texcoord0.y, c1.x;"
                 "ifc(lt) texcoord0.z, c1.x; add r0, r0, c2; else; mul r0, r0, c3; kill -c0; endif; else;"
                 "mov r1, c1.y; loop i0; add r1.x, r1.x, c1.z; breakc(ge) r1.x, texcoord0.x;"
                 "continuec(lt) texcoord0.z, c1.x; add r0, r0, c2; endloop; add r0, r0, r1.x; endif; mov pcolor0, r0"),
      kColor));
  const Vec4 results[] = {rig.result(kColor[0], 0), rig.result(kColor[0], 1), rig.result(kColor[0], 3)};
  EXPECT_NE(results[0], results[1]);
  EXPECT_NE(results[1], results[2]);
  EXPECT_NE(results[0], results[2]);
}

TEST_F(FragmentCode, ValuesRotateRoundALoop) {
  EXPECT_TRUE(
      matches("def i0, 5, 0, 1, 0; mov r0, texcoord0; mov r1, texcoord1; mov r2, c0; loop i0;"
              "mov r3, r0; mov r0, r1; mov r1, r2; mov r2, r3; breakc(gt) r0.x, r1.y; endloop;"
              "mad r0, r1, c1, r0; mov pcolor0, r0"));
}

TEST_F(FragmentCode, CountedLoopsUnrollWithinTheirLimit) {
  ASSERT_TRUE(
      matches("def i0, 4, 3, 2, 0; mov r0, texcoord0; loop i0; mad r0, r0, c[loop+0], texcoord1; endloop;"
              "mov pcolor0, r0"));
  EXPECT_EQ(rig.count("LOOP_END"), 0) << rig.listing();

  std::string body = "def i0, 250, 0, 1, 0; mov r0, texcoord0; loop i0;";
  for (int n = 0; n < 20; ++n) body += Format("mad r0, r0, c%d, -texcoord1;", n % 4);
  ASSERT_TRUE(matches(body + "endloop; mov pcolor0, r0"));
  EXPECT_EQ(rig.count("LOOP_END"), 1);
}

TEST(MachineCode, AProgramPastTheInstructionLimitUnrollsLessOrFails) {
  constexpr uint32_t kLimit = 64;
  const auto program = [](const std::string& body) {
    return AssembleIl("fragment; dclinput(0xff) texcoord0; dclinput(0xff) texcoord1; mov r0, texcoord0;" + body +
                      "mov pcolor0, r0");
  };
  std::string loop = "def i0, 8, 0, 1, 0; loop i0;";
  for (int n = 0; n < 10; ++n) loop += Format("mad r0, r0, c%d, -texcoord1;", n % 4);
  loop += "endloop;";
  std::string chain;
  for (int n = 0; n < 80; ++n) chain += Format("mad r0, r0, c%d, -texcoord1;", n % 4);

  for (const uint32_t limit : {0u, kLimit}) {
    MachineRig rig(DeviceClass::Yolt7, limit);
    for (uint32_t n = 0; n < 4; ++n) rig.constants.push_back(GeneratedInput(n));
    VaryInputs(rig);
    // Eight copies of the body pass the limit, so the second attempt keeps the loop.
    ASSERT_TRUE(rig.matchesReference(program(loop), kColor)) << limit;
    EXPECT_EQ(rig.count("LOOP_END"), limit ? 1 : 0) << rig.listing();
    // Nothing makes a straight chain shorter.
    const testing::AssertionResult compiled = rig.compile(program(chain));
    EXPECT_EQ(static_cast<bool>(compiled), limit == 0) << compiled.message();
    if (!limit) continue;
    EXPECT_TRUE(std::string_view(compiled.message()).starts_with("error 4 ")) << compiled.message();
    EXPECT_TRUE(rig.output.code.empty());
  }
}

TEST_F(FragmentCode, ChannelsOfAColorThatAreNotWrittenHoldZero) {
  for (const char* mask : {"xy", "xyz", "w", "xz", "yw"}) {
    EXPECT_TRUE(matches(std::string("mov pcolor0.") + mask + ", texcoord0")) << mask;
    EXPECT_TRUE(matches(std::string("mov pcolor0.") + mask + ", texcoord0; mov pcolor1, texcoord1")) << mask;
  }
}

TEST_F(FragmentCode, ColorExportsToConsecutiveTargetsLeaveAsOneBurst) {
  constexpr il::Register kColors[] = {{il::RegisterType::PColor, 0},
                                      {il::RegisterType::PColor, 1},
                                      {il::RegisterType::PColor, 2},
                                      {il::RegisterType::PColor, 4}};
  // Written out of order, from values that stay live, and one with a gap before it.
  const il::Program program = AssembleIl(
      "fragment; dclinput(0xff) texcoord0; dclinput(0xff) texcoord1; mul r0, texcoord0, c0; add r1, r0, texcoord1;"
      "mov pcolor2, r0.wzyx; mov pcolor0, r1; mov pcolor1, r0; mul r2, r0, r1; add r3, r2, r1;"
      "mov pcolor4, r3");
  for (const bool grouped : {true, false}) {
    if (!grouped) rig.context.suppressedOptions = {Option::GroupExports};
    ASSERT_TRUE(rig.matchesReference(program, kColors)) << grouped;
    EXPECT_EQ(rig.count("burst 2"), grouped ? 1 : 0) << rig.listing();
    EXPECT_EQ(rig.count("EXPORT"), grouped ? 2 : 4) << rig.listing();
  }
}

/// What a late rewrite or the register allocator might add once the operand rules have run: an instruction of its own
/// in front of the colour, which then reads it. A word that cannot say what the instruction computes is never
/// written; each such case has a twin that shows the case is built right.
TEST_F(FragmentCode, LateInstructionsCompileToWhatTheyComputeOrNotAtAll) {
  using sc::Op;
  /// The input, plain or with a modifier, or a literal.
  enum class Read : uint8_t { Input, AbsInput, NegInput, Half, Two, Three };
  struct Late {
    const char* what;
    Op op;
    std::vector<Read> sources;
    /// Of each channel of the colour; none when the compile must fail.
    float (*color)(float) = nullptr;
    int shift = 0;
    /// It writes x alone, which the colour reads in every channel.
    bool onlyX = false;
    bool scalarSlot = false;
    bool writesOneInY = false;
  };
  using enum Read;
  const Late kCases[] = {
      {"absolute value, two sources", Op::MUL_V, {AbsInput, Two}, [](float a) { return 2 * std::fabs(a); }},
      {"absolute value, three sources", Op::MULADD_V, {AbsInput, Input, Half}},
      {"negation, three sources", Op::MULADD_V, {NegInput, Input, Half}, [](float a) { return 0.5f - a * a; }},
      {"halved product", Op::MUL_V, {Input, Three}, [](float a) { return 1.5f * a; }, -1},
      {"doubled multiply-add", Op::MULADD_V, {Input, Input, Half}, [](float a) { return 2 * (a * a + 0.5f); }, 1},
      {"select", Op::CNDE_V, {Input, Two, Half}, [](float a) { return a == 0 ? 2.0f : 0.5f; }},
      {"doubled select", Op::CNDE_V, {Input, Two, Half}, nullptr, 1},
      {"three constants, vector slot", Op::MULADD_V, {Two, Three, Half}, [](float) { return 6.5f; }, 0, true},
      {"three constants, scalar slot", Op::MULADD_V, {Two, Three, Half}, nullptr, 0, true, true},
      {"move", Op::MOV_V, {Input}, [](float a) { return a; }},
      {"move that writes 1 in y", Op::MOV_V, {Input}, nullptr, 0, false, false, true},
  };
  const auto operand = [](sc::FlowGraph& graph, const sc::IROperand& input, Read read) {
    constexpr float kLiterals[] = {0.5f, 2, 3};
    if (read >= Half) return graph.literals.operandFor(kLiterals[ToUnderlying(read) - ToUnderlying(Half)]);
    sc::IROperand operand = input;
    operand.abs = read == AbsInput;
    operand.neg = read == NegInput;
    return operand;
  };

  const il::Program program = AssembleIl("fragment; dclinput(0xff) texcoord0; mov pcolor0, texcoord0");
  for (const Late& c : kCases) {
    rig.afterScheduling = [&](sc::FlowGraph& graph) {
      sc::IRInst* color = nullptr;
      graph.forEachInstruction([&](sc::IRInst* inst) { color = inst->is(sc::Category::Export) ? inst : color; });
      sc::IRInst* late = graph.newInst(c.op);
      late->setNewTempDest(c.onlyX ? sc::WriteMask::only(sc::kX) : sc::WriteMask::all());
      if (c.writesOneInY) late->dest.mask.set(sc::kY, sc::ChannelWrite::One);
      for (size_t i = 0; i < c.sources.size(); ++i)
        late->setSource(static_cast<int>(i) + 1, operand(graph, color->source(1), c.sources[i]));
      late->resultShift = static_cast<int8_t>(c.shift);
      late->flags.set(sc::InstFlag::ScalarSlot, c.scalarSlot);
      color->block()->insertBefore(color, late);
      color->setSource(1, graph.resultOf(late, c.onlyX ? sc::Swizzle::replicate(sc::kX) : sc::Swizzle::identity()));
    };
    if (!c.color) {
      EXPECT_FALSE(rig.compile(program)) << c.what;
      continue;
    }
    ASSERT_TRUE(rig.compile(program)) << c.what;
    ASSERT_TRUE(rig.run()) << c.what;
    for (unsigned lane = 0; lane < MachineRig::kLanes; ++lane) {
      const Vec4 input = rig.input(0, lane);
      const Vec4 expected{c.color(input[0]), c.color(input[1]), c.color(input[2]), c.color(input[3])};
      EXPECT_EQ(rig.result(kColor[0], lane), expected) << c.what << ", lane " << lane << "\n" << rig.listing();
    }
  }
}

TEST_F(FragmentCode, ValuesThatDieInTheirBlockTakeRegistersAsTheyIssue) {
  const std::string body =
      "mul r0, texcoord0, c0; mad r1, r0, texcoord1, c1; add r2, r1.yzwx, -r0; if_nz texcoord1; mul r2, r2, c2;"
      "endif; mov pcolor0, r2";
  int early = 0, lateOutlivingBlock = 0;
  rig.afterScheduling = [&](sc::FlowGraph& graph) {
    early = lateOutlivingBlock = 0;
    graph.forEachInstruction([&](sc::IRInst* inst) {
      if (!inst->hasUnpinnedRegDest() || inst->isDeclOrConstOp() || inst->is(sc::Category::LoadInterp)) return;
      const bool fixed = inst->has(sc::InstFlag::FixedRegister);
      early += fixed;
      lateOutlivingBlock += fixed && inst->has(sc::InstFlag::Global);
    });
  };
  ASSERT_TRUE(matches(body));
  EXPECT_GT(early, 0);
  EXPECT_EQ(lateOutlivingBlock, 0);

  rig.context.suppressedOptions = {Option::EarlyRegisters};
  ASSERT_TRUE(matches(body));
  EXPECT_EQ(early, 0);
}

TEST_F(FragmentCode, ConstantBuffersAreReadThroughWindows) {
  for (int buffer : {0, 3, 5}) {
    for (uint32_t n = 0; n < 100; ++n) rig.constantBuffers[buffer].push_back(GeneratedInput(100 * buffer + n));
  }
  EXPECT_TRUE(
      matches("dclcb cb0[100]; dclcb cb3[100]; dclcb cb5[100]; add r0, texcoord0, cb0[20]; add r0, r0, cb0[3];"
              "mad r1, cb0[90], cb3[1], cb5[50]; dp4 r2, cb3[70], cb5[2]; add r0, r0, r1; add pcolor0, r0, r2"));
  EXPECT_EQ(rig.count("FETCH"), 0) << rig.listing();
}

TEST_F(FragmentCode, AConstantThatAnArmReadsFromItsBufferReachesTheJoinThroughAMoveOfItsOwn) {
  // The join copies what each arm gives into one register, which a read of the constant cache cannot be.
  for (uint32_t n = 0; n < 10; ++n) rig.constantBuffers[0].push_back(GeneratedInput(n));
  int joinedConstants = 0;
  rig.beforeScheduling = [&](sc::FlowGraph& graph) {
    graph.forEachInstruction([&](sc::IRInst* inst) {
      for (int i = 1; inst->isPhi() && i <= inst->lastSource(); ++i)
        joinedConstants += inst->sourceDef(i) && inst->sourceDef(i)->isProjectionToKc();
    });
  };
  ShaderCompilerSetOption(rig.request.flags, RequestFlag::FlattenNever, true);
  for (const char* body : {"ifc(gt) texcoord0.x, texcoord0.y; mov r0, cb0[3]; else; mov r0, texcoord1; endif",
                           "mov r0, texcoord1; ifc(gt) texcoord0.x, texcoord0.y; add r0, cb0[3], cb0[4]; endif"}) {
    ASSERT_TRUE(matches(std::string("dclcb cb0[10];") + body + "; mul pcolor0, r0, texcoord0")) << body;
    EXPECT_EQ(rig.count("FETCH"), 0) << body << "\n" << rig.listing();
  }
  EXPECT_EQ(joinedConstants, 0);
}

TEST_F(FragmentCode, IndexedArraysLiveInScratchOrInRegisters) {
  const std::string body =
      "dclitemp x0[4]; def c201, 3, 3, 3, 3; mov x0[0], c0; mov x0[1], c1; mov x0[2], c2; mov x0[3], c3;"
      "min r0, texcoord0:abs, c201; ftoi r0, r0; mov x0[r0.x+0].yz, texcoord1.wzyx; add pcolor0, x0[r0.y+0], x0[1]";
  ASSERT_TRUE(matches(body));
  EXPECT_EQ(rig.head().scratchElements, 0u) << rig.listing();
  rig.context.suppressedOptions = {Option::ArraysInRegisters};
  ASSERT_TRUE(matches(body));
  EXPECT_EQ(rig.head().scratchElements, 4u);
}

/// Small programs that random ones led to, each where a fault once showed.
TEST_F(FragmentCode, ReducedRandomProgramsMatchTheReference) {
  constexpr const char* kBodies[] = {
      // Stores in a loop in one arm, to an array that lives in registers: the phis that joined its states stayed
      // behind, still reading the stores that had gone, and copies put in front of those broke the block's list.
      "dclitemp x0[5]; def i0, 3, 1, 1, 0; def c201, 3, 3, 3, 3; mov x0[0], c0; mov x0[1], c1; mov x0[2], c2;"
      "mov x0[3], c3; mov x0[4], c4; min r1, texcoord0:abs, c201; ftoi r1, r1; min r0, x0[r1.w+0], texcoord1;"
      "ifc(lt) texcoord0.x, texcoord1.x; loop i0; mov x0[loop+1], r0; mov x0[r1.y+1], r0; abs r0.xy_0, texcoord1;"
      "endloop; endif; min r3, x0[r1.z+0], texcoord1; add pcolor0, r3, r0",
      // Stores in a loop that is unrolled, of a value that two instructions write: the array's state that leaves the
      // loop was a move of what the last round stored, which no move can copy once the array lives in registers.
      "dclitemp x0[4]; def c201, 3, 3, 3, 3; defliteral l0, 0.0, 1.0, 3.0, 0; mov x0[0], c0; mov x0[1], c1;"
      "mov x0[2], c2; mov x0[3], c3; min r1, texcoord0:abs, c201; ftoi r1, r1; mov r2.x, l0.x; whileloop;"
      "breakc(ge) r2.x, l0.z; mov r3, texcoord1; add r3.x, r3.x, c1.x; mov x0[r1.x+0], r3; add r2.x, r2.x, l0.y;"
      "endloop; mov r0, c5; loop i0; add r0, r0, x0[r1.y+0]; mov x0[r1.z+0], r0; endloop; add pcolor0, x0[r1.w+0], r0",
  };
  for (const char* body : kBodies) EXPECT_TRUE(matches(body)) << body;
}

TEST_F(FragmentCode, ScratchStoresLeaveAsBurstsAndGoAheadOfReadsOfOtherArrays) {
  // Eight stores in a row, out of order and of values in registers and in constants, to two arrays.
  const std::string arrays =
      "dclitemp x0[4]; dclitemp x1[4]; def c201, 3, 3, 3, 3; mov x0[3], c3; mov x0[0], c0; mov x0[1], c1;"
      "mov x0[2], c2; mov x1[0], c4; mov x1[1], texcoord1; mov x1[2], c6; mov x1[3], c7; min r0, texcoord0:abs, c201;"
      "ftoi r0, r0;";
  const struct {
    const char* body;
    bool storeFirst;
    int merged, apart;
  } kCases[] = {
      {"mov r1, x0[r0.x+0]; mov x1[r0.x+0], texcoord1; add pcolor0, r1, x1[r0.y+0]", true, 2, 8},
      // The read must see what the array held before the store; nothing reads the second array.
      {"mov r1, x0[r0.x+0]; mov x0[r0.x+0], texcoord1; add pcolor0, r1, x0[r0.y+0]", false, 1, 4},
      // Two halves of one element become one store, and the store that they overwrite goes.
      {"mov x0[1].xy, c5; mov x0[1].zw, texcoord1.wzyx; mov r1, x0[r0.x+0]; mov x1[r0.x+0], texcoord1;"
       "add pcolor0, r1, x1[r0.y+0]",
       true, 2, 9},
  };
  for (const auto& c : kCases) {
    rig.context.suppressedOptions = {Option::ArraysInRegisters};
    ASSERT_TRUE(matches(arrays + c.body)) << c.body;
    const std::string listing = rig.listing();
    EXPECT_EQ(listing.find("SCRATCH type 1") < listing.find("SCRATCH type 3"), c.storeFirst) << listing;
    EXPECT_EQ(rig.count("SCRATCH type 0"), c.merged) << listing;

    rig.context.suppressedOptions = {Option::ArraysInRegisters, Option::MergeIndexedAccesses};
    ASSERT_TRUE(matches(arrays + c.body)) << c.body;
    EXPECT_EQ(rig.count("SCRATCH type 0"), c.apart) << rig.listing();
  }
}

TEST_F(FragmentCode, TheRecordDescribesInputsAndResults) {
  ASSERT_TRUE(
      rig.compile(AssembleIl("fragment; dclinput(0xff) texcoord3; dclinput(0xff) wincoord0; dclinput(0xff) face0;"
                             "kill texcoord3; mov pcolor0, wincoord0; mov pcolor2, face0.x; mov depth0, c0")));
  const auto& record = std::get<yolt::PixelStageRecord>(rig.output.record);
  ASSERT_EQ(record.inputs.size(), 1u);
  EXPECT_EQ(yolt::SemanticByte(record.inputs[0].usage, record.inputs[0].index), 0x36);
  EXPECT_TRUE(yolt::pixel_input_control::Position::get(record.inputControl));
  EXPECT_TRUE(yolt::pixel_system_inputs::Face::get(record.systemInputs));
  EXPECT_EQ(record.colorExportMask, 0xF0Fu);
  EXPECT_EQ(record.targetsWritten, 5u);
  EXPECT_EQ(record.shaderControl, 0x51u);
  EXPECT_EQ(record.head.codeBytes, 4 * rig.output.code.size());
}

}  // namespace
}  // namespace vek::test
