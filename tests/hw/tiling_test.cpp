#include <gtest/gtest.h>

#include "hw/chip/tiling/addressing.h"
#include "hw/chip/tiling/aux_layout.h"

namespace vek::yolt {
namespace {

using enum ArrayMode;

TEST(Tiling, KnownLayouts) {
  const TilingConfig config;
  const auto layout = [&](uint32_t width, ArrayMode mode) {
    return LayoutForMode(config, {.bits = 32, .width = width, .height = 100, .mode = mode});
  };
  EXPECT_EQ(layout(100, MacroThin1).pitch, 128u);
  EXPECT_EQ(layout(100, MacroThin1).size, 128u * 128 * 4);
  EXPECT_EQ(layout(150, MacroThin1).pitch, 256u) << "three macro tiles are widened to four";
  EXPECT_EQ(LayoutForMode({.splitBytes = 512}, {.bits = 32, .mode = MacroThin4}).mode, MacroThin2);
  EXPECT_EQ(
      ChooseArrayMode(config, {.bits = 32, .width = 64, .height = 64, .depth = 2, .mode = MacroThick}, false).mode,
      MacroThin1);
  EXPECT_EQ(LayoutForMode(config, {.bits = 0}).size, 0u);

  const MipChain chain{layout(128, MacroThin1), BuildElementFormat(DataFormat::X8Y8Z8W8), 128, 100};
  EXPECT_EQ(LayoutLevel(config, chain, 1).mode, MacroThin1);
  EXPECT_EQ(LayoutLevel(config, chain, 2).mode, MicroThin);
  EXPECT_EQ(BuildElementFormat(DataFormat::X32Y32Z32).elementsAcross(10), 30u);
  EXPECT_EQ(BuildElementFormat(DataFormat::Dxt1).elementsDown(10), 3u);
}

TEST(Tiling, KnownAddresses) {
  const auto address = [](ArrayMode mode, bool depthOrder, uint32_t x, uint32_t y) {
    return CoordToAddress(
        LayoutForMode({}, {.bits = 32, .width = 64, .height = 64, .mode = mode, .depthOrder = depthOrder}), {x, y});
  };
  EXPECT_EQ(address(LinearAligned, false, 3, 2), (2u * 64 + 3) * 32);
  EXPECT_EQ(address(MicroThin, false, 4, 1), (128u + 256));
  EXPECT_EQ(address(MicroThin, true, 2, 1), 6u * 32);
  EXPECT_EQ(address(MicroThin, true, 7, 7), 63u * 32);
  // A group has 2048 bits, and eight pipes take turns before the bank changes.
  EXPECT_EQ(address(MacroThin1, false, 8, 0), (1u * 8 + 4) * 2048);
  EXPECT_EQ(address(MacroThin1, false, 0, 8), 1u * 2048);
}

/// That the inverse finds each element again shows that no two share a place.
testing::AssertionResult IsOneToOne(const SurfaceLayout& layout, uint32_t step) {
  for (uint32_t layer = 0; layer < layout.depth * layout.samples; ++layer) {
    for (uint32_t y = 0; y < layout.height; y += step) {
      for (uint32_t x = step == 8 ? 0 : y % step; x < layout.pitch; x += step) {
        const ElementCoord coord{x, y, layer / layout.samples, layer % layout.samples};
        const uint64_t address = CoordToAddress(layout, coord);
        if (address + layout.bits > 8 * layout.size || AddressToCoord(layout, address) != coord)
          return testing::AssertionFailure() << x << ", " << y << " of layer " << layer << " is at bit " << address;
      }
    }
  }
  return testing::AssertionSuccess();
}

TEST(Tiling, EveryLayoutIsOneToOneAndInsideItsSize) {
  const TilingConfig kConfigs[] = {
      DecodeTilingConfig(19, 0xC904), {.pipes = 2, .splitBytes = 1024}, {.groupBytes = 512}};
  for (const TilingConfig& config : kConfigs) {
    for (uint8_t mode = 0; mode < 16; ++mode) {
      const LayoutRequest kRequests[] = {
          {8, 70, 9, 5}, {32, 300, 20, 2}, {128, 20, 70, 1, 4}, {32, 40, 40, 2, 8, {}, true}};
      for (LayoutRequest request : kRequests) {
        request.mode = ArrayMode{mode};
        SurfaceLayout layout = LayoutForMode(config, request);
        TakeSwizzle(layout, 5 * config.groupBytes);
        EXPECT_TRUE(IsOneToOne(layout, 11))
            << "mode " << +mode << ", " << request.bits << " bits, " << config.pipes << " pipes";
      }
    }
    EXPECT_TRUE(IsOneToOne(LayoutDepthTile(config, 700, 300, false), 8));
    EXPECT_TRUE(IsOneToOne(LayoutDepthTile(config, 200, 100, true), 8));
    EXPECT_TRUE(IsOneToOne(LayoutColourTile(config, 700, 300), 8));
  }
}

}  // namespace
}  // namespace vek::yolt
