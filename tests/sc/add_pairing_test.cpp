#include <gtest/gtest.h>

#include "checked_compiler.h"
#include "mix_graph.h"
#include "sc/opt/passes.h"
#include "support/seed_range.h"

namespace vek::sc {
namespace {

using enum Op;

/// Two sums of c0 (a) and a literal, which one instruction reads in the channels given.
struct PairCase {
  const char* name;
  const char* firstMask;
  const char* secondMask;
  /// How the reader reads the first and the second.
  const char* firstRead;
  const char* secondRead;
  bool pairs;
  /// How the reader reads the second afterwards.
  const char* secondReadAfter = "";
  bool negatedShare = false;
  bool readsFirst = false;
  bool operandBetween = false;
};

std::ostream& operator<<(std::ostream& out, const PairCase& c) { return out << c.name; }

TEST(AddPairing, SumsOfOneValueAndConstantsShareARegister) {
  constexpr PairCase kCases[] = {
      {"a + 1 in x and a + 2 in y", "x", "y", "xxxx", "yyyy", true, "yyyy"},
      // Both are read in x: the second's goes to the lowest channel that neither's readers read.
      {"both read in x", "x", "x", "xxxx", "xxxx", true, "yyyy"},
      // The only free channel is w: an instruction of its own computes it, and holds the pair.
      {"both read in x, and z is taken", "xy", "xz", "xyxy", "xzxz", true, "wzwz"},
      {"five components", "xyz", "xy", "xyzx", "xyxy", false},
      {"a shared operand negated on one side", "x", "y", "xxxx", "yyyy", false, "", true},
      {"the second reads the first", "x", "y", "xxxx", "yyyy", false, "", false, true},
      {"the second's operand comes between", "x", "y", "xxxx", "yyyy", false, "", false, false, true},
  };
  for (const ProgramKind kind : kStages) {
    for (const PairCase& c : kCases) {
      MixGraph t(kind);
      IRInst* first = t.add(ADD_V, {IROperand(t.c[0], Swizzle::inPlace(ChannelSet(c.firstMask))), t.literal(1)},
                            WriteMask(c.firstMask));
      IRInst* between = c.operandBetween ? t.add(MUL_V, {t.c[1], t.c[2]}) : nullptr;
      IROperand shared(c.readsFirst ? first : t.c[0], Swizzle::inPlace(ChannelSet(c.secondMask)));
      shared.neg = c.negatedShare;
      IRInst* second = t.add(ADD_V, {shared, between ? IROperand(between) : t.literal(2)}, WriteMask(c.secondMask));
      if (between) second->setSource(1, IROperand(t.c[0], shared.swizzle));
      IRInst* reader = t.add(ADD_V, {IROperand(first, Swizzle(c.firstRead)), IROperand(second, Swizzle(c.secondRead))});
      t.output(reader);
      ASSERT_TRUE(t.keeps([&] { PairAddInstructions(t.graph); })) << c;
      EXPECT_EQ(second->prevValue() == first, c.pairs) << c << "\n" << ToString(t.graph);
      if (!c.pairs) continue;
      EXPECT_EQ(first->next(), second) << c << "\n" << ToString(t.graph);
      // Where w is apart, the reader reads both through the instruction that computes it.
      const IRInst* holder = reader->sourceDef(2);
      EXPECT_EQ(holder == second, c.secondReadAfter[0] != 'w') << c << "\n" << ToString(t.graph);
      EXPECT_TRUE(holder == second || (holder->prevValue() == second && reader->sourceDef(1) == holder))
          << c << "\n"
          << ToString(t.graph);
      EXPECT_EQ(reader->source(2).swizzle, Swizzle(c.secondReadAfter)) << c << "\n" << ToString(t.graph);
    }
  }
}

TEST(AddPairing, RandomProgramsKeepTheirOutputsWithTheirSumsPaired) {
  const test::SeedRange seeds(48);
  int pairs = 0;
  const auto pairedSums = [](const FlowGraph& graph) {
    int count = 0;
    graph.forEachInstruction(
        [&](IRInst* inst) { count += inst->is(ADD_V) && inst->prevValue() && inst->prevValue()->is(ADD_V); });
    return count;
  };
  for (uint32_t seed = seeds.first; seed < seeds.end; ++seed) {
    for (const DeviceClass deviceClass : {DeviceClass::Yolt7, DeviceClass::Vorn3}) {
      test::CheckedCompiler compiler(deviceClass);
      compiler.alsoRun = [&](std::string_view pass, FlowGraph& graph) {
        if (pass != "ChannelLivenessPass") return;
        const int before = pairedSums(graph);
        PairAddInstructions(graph);
        pairs += pairedSums(graph) - before;
      };
      const il::Stage stage = seed % 2 ? il::Stage::Vertex : il::Stage::Fragment;
      const test::IlGeneratorOptions options = {.stage = stage, .nesting = seed % 2 ? 0 : 3, .integers = false};
      compiler.check(test::GenerateIl(seed, options), seed);
      ASSERT_EQ(compiler.fault(), "") << "seed " << seed << " on " << int(deviceClass);
    }
  }
  EXPECT_GT(pairs, 2);
}

}  // namespace
}  // namespace vek::sc
