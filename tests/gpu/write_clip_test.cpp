// What a stream run with a clip may write of the clipped memory: only the clip's rectangle of one linear surface.

#include "rig_checks.h"

namespace vek::test {
namespace {

constexpr Color kOld{0.2f, 0.4f, 0.6f, 0.8f};

class WriteClips : public testing::TestWithParam<RigChip> {
 protected:
  /// A linear target of 64 x 32 pixels filled with `kOld`, and a clip of the rectangle [16, 40) x [8, 20) of it.
  WriteClips() {
    rig.bindTargets(screen);
    rig.fillTarget(kOld);
    rig.submit();
    clip = {.base = screen.memory.gpuAddress(),
            .bytes = uint64_t{screen.levels[0].pitch} * screen.height * 4,
            .pitch = screen.levels[0].pitch,
            .left = 16,
            .top = 8,
            .right = 40,
            .bottom = 20};
  }

  static bool Inside(int x, int y) { return x >= 16 && x < 40 && y >= 8 && y < 20; }

  DrawRig rig{GetParam()};
  const hw::SurfaceDescription screen = rig.makeSurface({.width = 64, .height = 32, .tiling = {0, 0, 0}});
  gpu::WriteClip clip;
};

TEST_P(WriteClips, HoldADrawToTheRectangleAndLeaveTheRestAsItWas) {
  rig.clip = &clip;
  rig.fillTarget(kWhite);
  rig.submit();
  rig.clip = nullptr;
  EXPECT_TRUE(Shows(rig, [](int x, int y) { return Inside(x, y) ? kWhite : kOld; }));
}

/// A target that begins inside the clipped surface, with the surface's rows, is that surface from there on: its draw
/// is held to the part of the rectangle that it covers.
TEST_P(WriteClips, HoldADrawIntoAPartOfTheSurfaceToTheRectangle) {
  // The part begins 256 bytes into a row, where every chip's targets may begin.
  constexpr uint32_t kColumn = 64, kRow = 12;
  const hw::SurfaceDescription wide = rig.makeSurface({.width = 256, .height = 32, .tiling = {0, 0, 0}});
  const uint32_t pitch = wide.levels[0].pitch;
  rig.bindTargets(wide);
  rig.fillTarget(kOld);
  rig.submit();
  const gpu::WriteClip wideClip{.base = wide.memory.gpuAddress(),
                                .bytes = uint64_t{pitch} * wide.height * 4,
                                .pitch = pitch,
                                .left = 16,
                                .top = 8,
                                .right = 200,
                                .bottom = 20};
  hw::SurfaceDescription part = wide;
  part.memory.offset += (uint64_t{kRow} * pitch + kColumn) * 4;
  part.width = part.levels[0].unpaddedWidth = wide.width - kColumn;
  part.height = part.levels[0].unpaddedHeight = wide.height - kRow;
  rig.clip = &wideClip;
  rig.bindTargets(part);
  rig.fillTarget(kWhite);
  rig.submit();
  rig.clip = nullptr;
  EXPECT_EQ(rig.faults.count(), 0u);
  rig.bindTargets(wide);
  EXPECT_TRUE(Shows(rig, [](int x, int y) { return x >= 64 && x < 200 && y >= 12 && y < 20 ? kWhite : kOld; }));
}

/// A draw into the clipped memory through a surface that the clip does not describe cannot be held to the rectangle,
/// and nor can a write by address: both are faults that write nothing. A surface elsewhere is drawn whole.
TEST_P(WriteClips, RefuseWritesThatTheyCannotBound) {
  const hw::SurfaceDescription elsewhere = rig.makeSurface({.width = 16, .height = 16});
  rig.clip = &clip;
  rig.bindTargets(elsewhere);
  rig.fillTarget(kWhite);
  rig.submit();
  EXPECT_EQ(rig.faults.count(), 0u);

  hw::SurfaceDescription narrower = screen;
  narrower.width = narrower.levels[0].unpaddedWidth = 32;
  narrower.levels[0].pitch = 32;
  rig.bindTargets(narrower);
  rig.fillTarget(kWhite);
  rig.submit();
  {
    const gpu::Gpu::StreamRun run(rig.gpu, &clip);
    EXPECT_EQ(gpu::WriteOrFault(rig.gpu, clip.base + 4, 4, "a write"), nullptr);
    EXPECT_NE(gpu::WriteOrFault(rig.gpu, elsewhere.memory.gpuAddress(), 4, "a write"), nullptr);
  }
  rig.clip = nullptr;
  EXPECT_EQ(rig.faults.count(), 2u);
  rig.faults.clear();
  rig.bindTargets(screen);
  EXPECT_TRUE(ShowsOnly(rig, kOld));
}

INSTANTIATE_TEST_SUITE_P(Chips, WriteClips, testing::ValuesIn(kRigChips), RigChipName);

}  // namespace
}  // namespace vek::test
