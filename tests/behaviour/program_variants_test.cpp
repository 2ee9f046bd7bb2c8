/*
 * Checks which program variants a ProgramVariantSet builds from one template text and which of
 * them it selects for drawing. KeptByRules restates the build rules independently, and the first
 * test compares it with the set index by index. The selection test changes the environment
 * parameters by hand and raises parametersChanged, which select needs before it works out a new
 * index.
 */
#include <gtest/gtest.h>

#include <string>

#include "behaviour/engine/program_variant_set.h"
#include "color_template.h"
#include "context/canvas.h"

namespace vek::test {

using behaviour::ProgramVariantSet;

namespace {

/// Written out from the rules' own words, to count what a build must leave.
bool KeptByRules(int kind, uint32_t index, uint32_t base) {
  const auto bit = [](uint32_t m, int n) { return (m >> n) & 1; };
  uint32_t mask = index | base;
  if (kind == 7) {
    if (bit(mask, 0)) return false;
    if (bit(index, 5)) mask &= ~0x3000u;
  } else if (bit(index, 5)) {
    if (!bit(mask, 13) && bit(mask, 12)) return false;
    mask = (mask & ~0x2000u) | 0x1000u;
  }
  // Bits 1 and 2 must agree when bit 0 is set and must not both be set when it is clear: 0b111
  // stays, 0b011 and 0b110 go, 0b100 stays. Bit 7 needs bit 0, so 0x80 goes and 0x81 stays.
  if (bit(mask, 0) && bit(mask, 1) != bit(mask, 2)) return false;
  if (!bit(mask, 0) && bit(mask, 1) && bit(mask, 2)) return false;
  if (!bit(mask, 0) && (bit(mask, 7) || bit(mask, 18))) return false;
  return !(bit(mask, 8) && (bit(mask, 14) || bit(mask, 19)));
}

using ProgramVariants = Canvas;

TEST_F(ProgramVariants, BuildsTheIndicesThatTheRulesLeave) {
  const std::string text = ColorTemplate();
  constexpr struct {
    int kind, group;
    uint32_t base;
  } kKinds[] = {{0, 0, 0}, {1, 0, 0x8000}, {4, 1, 0x20000}, {5, 2, 0x10000}, {6, 3, 0x30000}, {7, 4, 0}};
  for (const uint32_t count : {512u, 1024u}) {
    for (const uint32_t option : {0u, 1u}) {
      for (const auto& row : kKinds) {
        ProgramVariantSet set(*context);
        set.variantCount = count;
        set.fingerprintOption = option;
        set.build(row.kind, text);
        size_t expected = 0;
        for (uint32_t i = 0; i < count; ++i) {
          const bool kept = KeptByRules(row.kind, i, row.base | (option == 1 ? 0x3000u : 0));
          expected += kept;
          ASSERT_EQ(set.variant(row.group, i) != nullptr, kept) << "kind " << row.kind << " index " << i;
        }
        EXPECT_EQ(set.builtCount(row.group), expected) << "kind " << row.kind << " of " << count;
        // One past the last index must give null, as a dropped variant does.
        EXPECT_EQ(set.variant(row.group, count), nullptr);
      }
    }
  }
}

// Neither kind 2 nor an empty text may mark group 0 as built, or the later build of kind 0 would
// leave it empty.
TEST_F(ProgramVariants, KindsShareTheirGroupAndTwoAndEmptyBuildNothing) {
  ProgramVariantSet set(*context);
  set.variantCount = 512;
  set.build(2, ColorTemplate());
  set.build(0, "");
  EXPECT_EQ(set.builtCount(0), 0u);
  set.build(0, ColorTemplate());
  const size_t built = set.builtCount(0);
  EXPECT_NE(built, 0u);
  set.build(3, "S0 end !!ARBfp1.0\nMOV result.color, {1, 1, 1, 1};\nEND\n");  // kind 0 built the group
  EXPECT_EQ(set.builtCount(0), built);
}

TEST_F(ProgramVariants, SelectionFollowsTheParametersAndKeepsItsIndexUntilTheyChange) {
  ProgramVariantSet set(*context);
  set.variantCount = 512;
  set.build(0, ColorTemplate());
  // F(0) == F(1) as words sets bit 0, F(0) and F(1) zero bits 1 and 2; V(16) 0 and V(17) 1 bit 3; with bits 1 and 2
  // bit 4 follows.
  set.fragmentEnvironment[0] = set.fragmentEnvironment[1] = {0, 0, 0, 0};
  set.vertexEnvironment[17] = {1, 1, 1, 0};
  set.parametersChanged = true;
  set.select(0, true, true);
  ASSERT_TRUE(set.chosen);
  EXPECT_EQ(set.chosenProgram, set.variant(0, 0b11111));
  EXPECT_TRUE(set.swizzle);

  set.fragmentEnvironment[0] = {1, 0, 0, 0};
  set.boundTexture[2] = 7;
  set.select(0, true, true);  // nothing told it of the change
  EXPECT_EQ(set.chosenProgram, set.variant(0, 0b11111));
  // F(0) no longer equals F(1) and is no longer zero, so bits 0 and 1 clear while bits 2, 3 and 4
  // stay: 0b11111 becomes 0b11100.
  set.parametersChanged = true;
  set.select(0, true, true);  // bit 0 and bit 1 go; 0b10100 has bits 1 and 2 differ with bit 0 clear: kept
  EXPECT_EQ(set.chosenProgram, set.variant(0, 0b11100));
  set.select(0, false, true);
  EXPECT_FALSE(set.chosen);
}

}  // namespace
}  // namespace vek::test
