// The rewrites that only the class-3 Vorn compilers run, through the compile and the GPU model's shader cores, against
// the IL reference lane by lane.

#include <array>
#include <string>

#include "sc/checked_compiler.h"
#include "sc/ir/printer.h"
#include "sc/machine_rig.h"
#include "support/il_generator.h"
#include "support/il_text.h"
#include "support/seed_range.h"

namespace vek::test {
namespace {

/// Each off alone, and the constants through MIX sources and the w relocation on; the w split is on unless a row
/// turns it off.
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
      {"w relocated", {}, {RelocateWChannel}},     {"no w split", {SplitAlphaChannel}},
      {"no export w split", {SplitAlphaExports}},
  };
  for (const VornSetting& setting : kSettings) {
    int tried[2] = {}, compiled[2] = {};
    const SeedRange seeds(20, 1);
    for (uint32_t seed = seeds.first; seed < seeds.end; ++seed) {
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
      UseGeneratedInputs(rig, generated, seed);
      ++tried[vertex];
      if (!rig.compile(generated.program)) continue;
      ++compiled[vertex];
      EXPECT_TRUE(rig.matchesReference(generated.program, generated.outputs)) << setting.name << ", seed " << seed;
    }
    // Four in five of the fragment programs compile and two in five of the vertex ones, whatever range of seeds the
    // run asks for.
    EXPECT_GE(5 * compiled[0], 4 * tried[0]) << setting.name;
    EXPECT_GE(5 * compiled[1], 2 * tried[1]) << setting.name;
  }
}

/// The ALU records of random programs of both kinds of flow: with w kept with the other channels, with w apart in
/// operations only, and with w apart in operations and exports. Only programs that compile all three ways count.
std::array<uint64_t, 3> RecordsOfRandomPrograms(DeviceClass deviceClass, uint32_t seeds) {
  const std::array<sc::OptionSet, 3> kWays = {
      sc::OptionSet{sc::Option::SplitAlphaChannel, sc::Option::SplitAlphaExports},
      sc::OptionSet{sc::Option::SplitAlphaExports},
      sc::OptionSet{},
  };
  std::array<uint64_t, 3> records{};
  const SeedRange range(seeds, 1);
  for (uint32_t seed = range.first; seed < range.end; ++seed) {
    const GeneratedIl generated = SmallFragmentProgram(seed, static_cast<int>(seed % 3));
    std::array<uint32_t, 3> made{};
    bool compiled = true;
    for (size_t way = 0; way < kWays.size() && compiled; ++way) {
      MachineRig rig(deviceClass);
      ForGeneratedPixelPrograms(rig);
      rig.context.suppressedOptions = kWays[way];
      // Results moved to the other unit pair more of the records that keep w with the rest: the split is weighed
      // on its own.
      rig.context.suppressedOptions.set(sc::Option::MoveResultChannels, true);
      UseGeneratedInputs(rig, generated, seed);
      compiled = rig.compile(generated.program);
      if (!compiled) break;
      EXPECT_TRUE(rig.matchesReference(generated.program, generated.outputs)) << "seed " << seed << ", way " << way;
      made[way] = std::get<vorn::PixelStoredProgram>(rig.output.record).aluInstructions;
    }
    if (!compiled) continue;
    for (size_t way = 0; way < kWays.size(); ++way) records[way] += made[way];
  }
  return records;
}

// Taking w apart lets the alpha unit run operations of its own beside the colour unit's: over random programs each
// class needs at most one in two hundred more records for it, though a single program may gain or lose a few. The two
// halves of an export then share a record, so taking exports apart as well costs nothing either.
TEST(VornRewriteSettings, TheWSplitCostsFewRecordsOverRandomPrograms) {
  for (DeviceClass deviceClass : {DeviceClass::Vorn2, DeviceClass::Vorn3}) {
    const auto [whole, operationsApart, exportsApart] = RecordsOfRandomPrograms(deviceClass, 100);
    EXPECT_GT(whole, 0u);
    EXPECT_LE(operationsApart, whole + whole / 200) << "class " << ToUnderlying(deviceClass);
    EXPECT_LE(exportsApart, operationsApart) << "class " << ToUnderlying(deviceClass);
  }
}

/// The graph as value numbering leaves it.
struct NumberedGraph : sc::PassObserver {
  void afterPass(const char* pass, sc::FlowGraph& graph) override {
    if (std::string_view(pass) == "BuildSsa") text = sc::ToString(graph);
  }
  std::string text;
};

// Value numbering takes the w of an operation apart from its other channels: the rest continues the part for w. An
// operation of w alone stays as it is, and so does the export, which keeps its output (the exports' own w split is
// off here).
TEST(VornRewriteSettings, TheWOfAnOperationIsNumberedApartAndTheExportStaysWhole) {
  struct Case {
    const char* body;
    const char* parts[2];
  };
  constexpr Case kCases[] = {
      {"add pcolor0, texcoord0, texcoord1", {".___w = ADD_V %", ".xyz_ = ADD_V %"}},
      {"mov r0, texcoord1; add r0.w, texcoord0, texcoord1; mov pcolor0, r0", {".___w = ADD_V %", nullptr}},
  };
  for (const Case& c : kCases) {
    MachineRig rig(DeviceClass::Vorn3);
    rig.nearly = true;
    NumberedGraph numbered;
    rig.context.observer = &numbered;
    rig.context.suppressedOptions.set(sc::Option::SplitAlphaExports, true);
    const il::Program program =
        AssembleIl(std::string("fragment; dclinput(0xff) texcoord0; dclinput(0xff) texcoord1; ") + c.body);
    ASSERT_TRUE(rig.matchesReference(program, std::array{il::Register{il::RegisterType::PColor, 0}})) << c.body;
    const std::string& ir = numbered.text;
    int adds = 0, exports = 0;
    for (size_t at = ir.find("= ADD_V"); at != std::string::npos; at = ir.find("= ADD_V", at + 1)) ++adds;
    for (size_t at = ir.find("= EXPORT_V"); at != std::string::npos; at = ir.find("= EXPORT_V", at + 1)) ++exports;
    EXPECT_EQ(adds, c.parts[1] ? 2 : 1) << ir;
    for (const char* part : c.parts) {
      if (part) {
        EXPECT_NE(ir.find(part), std::string::npos) << part << "\n" << ir;
      }
    }
    if (c.parts[1]) {
      EXPECT_NE(ir.find("xyz_ = ADD_V %6, %7 over %"), std::string::npos) << ir;
    }
    EXPECT_EQ(exports, 1) << ir;
    EXPECT_NE(ir.find("EC0 = EXPORT_V"), std::string::npos) << ir;
  }
}

/// The graph and its counts as the peephole pass leaves it.
struct PeepholeResult : sc::PassObserver {
  void afterPass(const char* pass, sc::FlowGraph& graph) override {
    if (std::string_view(pass) != "PeepholePass") return;
    text = sc::ToString(graph);
    merged = graph.rewriteCounts.mergedFixedWrites;
  }
  std::string text;
  int merged = 0;
};

// The exports' w split leaves a colour and an alpha half; where both read one value that is computed whole, such as a
// dot product, the peephole makes them one export again. Values whose channels the split takes apart keep both.
TEST(VornRewriteSettings, TheHalvesOfAnExportOfOneValueBecomeOneExportAgain) {
  struct Case {
    const char* body;
    int merged;
  };
  constexpr Case kCases[] = {
      {"dp4 pcolor0, texcoord0, texcoord1", 1},
      {"mul r0, texcoord0, texcoord1; add pcolor0, r0, r0", 0},
  };
  for (DeviceClass deviceClass : {DeviceClass::Vorn2, DeviceClass::Vorn3}) {
    for (const Case& c : kCases) {
      MachineRig rig(deviceClass);
      rig.nearly = true;
      PeepholeResult result;
      rig.context.observer = &result;
      const il::Program program =
          AssembleIl(std::string("fragment; dclinput(0xff) texcoord0; dclinput(0xff) texcoord1; ") + c.body);
      ASSERT_TRUE(rig.matchesReference(program, std::array{il::Register{il::RegisterType::PColor, 0}})) << c.body;
      EXPECT_EQ(result.merged, c.merged) << c.body << "\n" << result.text;
      EXPECT_EQ(CountOf(result.text, "= EXPORT_V"), 2 - c.merged) << c.body << "\n" << result.text;
    }
  }
}

}  // namespace
}  // namespace vek::test
