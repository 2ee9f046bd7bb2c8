// The copy engine's copies between tiled surfaces and linear rows, over the packets that the driver cuts them into.

#include <gtest/gtest.h>

#include <random>

#include "draw_rig.h"
#include "hw/chip/packets.h"

namespace vek::test {
namespace {

constexpr uint32_t kUntouched = 0xEEEEEEEE;

/// A copy engine's command buffer on a rig, whose packets the engine runs on demand.
class DmaRig {
 public:
  explicit DmaRig(ChipFamily family) : rig({family}) {
    rig.layer.sync.initDmaCommandBuffer(buffer_, {words_, {}});
    rig.layer.sync.attachDmaCommandBuffer(rig.context, buffer_, {}, &fences_);
  }

  /// The words written since the last run.
  std::vector<uint32_t> take() {
    const auto written = buffer_.written();
    std::vector<uint32_t> words(written.begin() + static_cast<ptrdiff_t>(taken_), written.end());
    taken_ = written.size();
    return words;
  }
  void run(std::span<const uint32_t> words) { rig.gpu.createCommandProcessor(gpu::Engine::Dma)->run(words, 0); }
  void run() { run(take()); }

  /// Rows of `pitch` elements, of which the surface's width are copied.
  hw::SurfaceDescription linearRows(const std::vector<uint32_t>& elements, uint32_t width, uint32_t pitch) {
    hw::SurfaceDescription linear{.memory = rig.upload(elements)};
    linear.levels[0].pitch = pitch;
    linear.levels[0].unpaddedWidth = width;
    return linear;
  }

  DrawRig rig;

 private:
  std::vector<uint32_t> words_ = std::vector<uint32_t>(16384);
  hw::CommandBuffer buffer_;
  uint32_t fences_ = 0;
  size_t taken_ = 0;
};

/// A tiled surface and linear rows of `linearPitch` elements: one packet, packets of 63 rows that end inside blocks,
/// and a packet for each row where the linear rows lie apart.
struct DmaCase {
  uint32_t width, height, linearPitch;
};
constexpr DmaCase kCases[] = {{64, 64, 64}, {1024, 130, 1024}, {256, 40, 300}, {128, 24, 129}};

TEST(DmaEngine, TiledCopiesMoveEveryRowBothWaysAndLeaveTheRestOfTheLinearRows) {
  for (const ChipFamily family : {13, 19}) {
    for (const auto& [width, height, pitch] : kCases) {
      SCOPED_TRACE(testing::Message() << "family " << family << ", " << width << " x " << height << " from rows of "
                                      << pitch);
      DmaRig dma(family);
      DrawRig& rig = dma.rig;
      const hw::SurfaceDescription tiled = rig.makeSurface({.width = width, .height = height});
      ASSERT_EQ(tiled.levels[0].pitch, width);
      // The copy takes the rows that the tiles pad the surface with too.
      const uint32_t copiedRows = tiled.levels[0].height;
      std::vector<uint32_t> source(size_t{pitch} * copiedRows);
      std::generate(source.begin(), source.end(), std::mt19937(width + height));
      std::vector<uint32_t> rows, expected(source.size(), kUntouched);
      for (uint32_t y = 0; y < copiedRows; ++y) {
        const auto row = source.begin() + static_cast<ptrdiff_t>(y) * pitch;
        if (y < height) rows.insert(rows.end(), row, row + width);
        std::copy(row, row + width, expected.begin() + static_cast<ptrdiff_t>(y) * pitch);
      }

      rig.layer.surface.dmaCopyLinearToTiled(rig.context, dma.linearRows(source, width, pitch), tiled);
      dma.run();
      EXPECT_EQ(rig.read(tiled), rows);

      const hw::SurfaceDescription back = dma.linearRows(std::vector(source.size(), kUntouched), width, pitch);
      rig.layer.surface.dmaCopyTiledToLinear(rig.context, tiled, back);
      dma.run();
      const auto* copied = reinterpret_cast<const uint32_t*>(rig.cpu(back.memory));
      EXPECT_EQ(std::vector(copied, copied + expected.size()), expected);
      EXPECT_EQ(rig.faults.count(), 0u);
    }
  }
}

// Whole rows may wait to move together, so copies in one stream must still see what those before them moved: rows
// go into one tiled surface, out of it, into a second, and out again, each copy reading what the one before wrote.
TEST(DmaEngine, CopiesInOneStreamReadWhatTheCopiesBeforeThemWrote) {
  for (const auto& [width, height, pitch] : kCases) {
    SCOPED_TRACE(testing::Message() << width << " x " << height << " from rows of " << pitch);
    DmaRig dma(13);
    DrawRig& rig = dma.rig;
    const hw::SurfaceDescription first = rig.makeSurface({.width = width, .height = height});
    const hw::SurfaceDescription second = rig.makeSurface({.width = width, .height = height});
    const uint32_t copiedRows = first.levels[0].height;
    std::vector<uint32_t> source(size_t{pitch} * copiedRows);
    std::generate(source.begin(), source.end(), std::mt19937(width * height));
    std::vector<uint32_t> rows, expected(source.size(), kUntouched);
    for (uint32_t y = 0; y < copiedRows; ++y) {
      const auto row = source.begin() + static_cast<ptrdiff_t>(y) * pitch;
      if (y < height) rows.insert(rows.end(), row, row + width);
      std::copy(row, row + width, expected.begin() + static_cast<ptrdiff_t>(y) * pitch);
    }
    const hw::SurfaceDescription between = dma.linearRows(std::vector(source.size(), kUntouched), width, pitch);
    const hw::SurfaceDescription back = dma.linearRows(std::vector(source.size(), kUntouched), width, pitch);

    rig.layer.surface.dmaCopyLinearToTiled(rig.context, dma.linearRows(source, width, pitch), first);
    rig.layer.surface.dmaCopyTiledToLinear(rig.context, first, between);
    rig.layer.surface.dmaCopyLinearToTiled(rig.context, between, second);
    rig.layer.surface.dmaCopyTiledToLinear(rig.context, second, back);
    dma.run();
    EXPECT_EQ(rig.read(second), rows);
    const auto* copied = reinterpret_cast<const uint32_t*>(rig.cpu(back.memory));
    EXPECT_EQ(std::vector(copied, copied + expected.size()), expected);
    EXPECT_EQ(rig.faults.count(), 0u);
  }
}

TEST(DmaEngine, APacketCutShortOfItsLastRowMovesTheElementsThatItHas) {
  constexpr uint32_t kSide = 64, kCut = 5;
  DmaRig dma(13);
  DrawRig& rig = dma.rig;
  const hw::SurfaceDescription tiled = rig.makeSurface({.width = kSide, .height = kSide});
  std::vector<uint32_t> source(kSide * kSide);
  std::generate(source.begin(), source.end(), std::mt19937(7));
  rig.layer.surface.dmaCopyLinearToTiled(rig.context, dma.linearRows(source, kSide, kSide), tiled);
  std::vector<uint32_t> words = dma.take();
  const auto copy = std::ranges::find_if(words, [](uint32_t header) {
    return pm4::dma::CommandOf(header) == pm4::dma::Command::Copy && (header & pm4::dma::kTiled) != 0;
  });
  ASSERT_NE(copy, words.end());
  ASSERT_EQ(pm4::dma::CountOf(*copy), kSide * kSide);
  *copy -= kCut;
  dma.run(words);
  std::ranges::fill(source.end() - kCut, source.end(), 0u);
  EXPECT_EQ(rig.read(tiled), source);
  EXPECT_EQ(rig.faults.count(), 0u);
}

}  // namespace
}  // namespace vek::test
