#include "gpu/fault_list.h"
#include "gpu/hand_assembler.h"
#include "gpu/yolt/shader/shader_program.h"
#include "rig_checks.h"
#include "support/guarded_pages.h"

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

TEST(HeldPrograms, AShorterProgramAtTheAddressIsReadNoFurtherThanItsEnd) {
  // The held program runs an ALU clause that lies after the flow section; the one that now lies at its address ends
  // with its first flow word, and the bytes after that, which may be another program's, cannot be read at all.
  const std::vector<uint32_t> longer =
      HandAssembler().alu({{{Alu(yolt::AluOp::Mov, Reg(1, 0), Reg(0, 0))}}}).end().words();
  const std::vector<uint32_t> shorter = HandAssembler().flow(yolt::ExportWord{.endOfProgram = true}).words();
  gpu::FaultList faults;
  const auto held = gpu::ShaderProgram::decode(std::as_bytes(std::span(longer)), yolt::AluLayout::Wide, faults);
  ASSERT_TRUE(held);

  const GuardedPages pages(4096);
  ASSERT_TRUE(pages);
  constexpr size_t kFlowWordBytes = 8;
  std::byte* const at = pages.endingAtGuard(kFlowWordBytes);
  std::memcpy(at, shorter.data(), kFlowWordBytes);
  // The address's range goes on past the guard, as a block of many programs does.
  const std::span<const std::byte> code(at, longer.size() * sizeof(uint32_t));
  EXPECT_FALSE(held->matches(code));
  EXPECT_TRUE(gpu::ShaderProgram::decode(code, yolt::AluLayout::Wide, faults));
  EXPECT_EQ(faults.count(), 0u);
}

}  // namespace
}  // namespace vek::test
