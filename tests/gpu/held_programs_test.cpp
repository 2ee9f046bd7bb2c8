#include "rig_checks.h"

namespace vek::test {
namespace {

constexpr Color kRed{1, 0, 0, 1};
/// What the program that passes the position on shows for `DrawRig::fillTarget`'s point at the origin.
constexpr Color kOrigin{0, 0, 0, 1};

TEST(HeldPrograms, ProgramsMadeDrawnAndDroppedLeaveFewHeld) {
  DrawRig rig;
  rig.makeTargets(4, 4);
  const gpu::GpuCounters& counters = rig.gpu.counters();
  uint64_t mostHeld = 0;
  for (unsigned i = 0; i < 600; ++i) {
    // Each program has memory of its own, as a driver's programs made one after another do.
    rig.bindVertexProgram(i % 2 ? 1 : 2);
    rig.fillTarget(kRed);
    rig.submit();
    mostHeld = std::max(mostHeld, counters.programsHeld);
  }
  EXPECT_TRUE(ShowsOnly(rig, kOrigin));
  EXPECT_LE(mostHeld, 64u);
  EXPECT_GE(counters.programDecodes, 600u);

  // The programs in use stay decoded however many others came before them.
  const uint64_t decodes = counters.programDecodes;
  for (int i = 0; i < 5; ++i) rig.fillTarget(kRed);
  EXPECT_TRUE(ShowsOnly(rig, kOrigin));
  EXPECT_EQ(counters.programDecodes, decodes);
}

TEST(HeldPrograms, AnotherProgramAtTheSameAddressIsTheOneDrawn) {
  DrawRig rig;
  rig.makeTargets(4, 4);
  const std::span<const std::byte> position = rig.bindVertexProgram(1);
  const std::vector<std::byte> other(position.begin(), position.end());
  const std::span<std::byte> value = rig.bindVertexProgram(2);
  ASSERT_EQ(value.size(), other.size());
  ASSERT_FALSE(std::ranges::equal(value, other));

  rig.fillTarget(kRed);
  EXPECT_TRUE(ShowsOnly(rig, kRed));
  // The driver frees the program and its memory holds another, while the register keeps the address.
  std::ranges::copy(other, value.begin());
  rig.fillTarget(kRed);
  EXPECT_TRUE(ShowsOnly(rig, kOrigin));
  EXPECT_EQ(rig.gpu.counters().programsHeld, 3u);
}

}  // namespace
}  // namespace vek::test
