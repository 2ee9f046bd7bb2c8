#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <vector>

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
    EXPECT_TRUE(IsOneToOne(LayoutColorTile(config, 700, 300), 8));
  }
}

/// A run of one row: where it starts, and how many elements it takes, cut to the row's end.
struct RowRun {
  uint32_t x, y, count;
};

/// The bytes of a surface of `layout`, made up from `seed`.
std::vector<std::byte> SurfaceBytes(const SurfaceLayout& layout, uint32_t seed) {
  std::vector<std::byte> surface(layout.size);
  for (std::byte& value : surface) {
    seed = seed * 1103515245 + 12345;
    value = static_cast<std::byte>(seed >> 16);
  }
  return surface;
}

/// Moving a row at once must give the bytes that moving its elements one at a time gives, and a write must say where
/// all the bytes that it changed lie, as only those go back from a staging copy.
testing::AssertionResult RowsMatchElements(const SurfaceLayout& layout) {
  const uint32_t bytes = layout.bits / 8;
  const std::vector<std::byte> surface = SurfaceBytes(layout, 12345);
  // The writes go on over every run; both surfaces must still be the same after the last.
  std::vector<std::byte> written = surface, writtenByElement = surface;
  // Rows below each other, as a rectangle is moved, share their micro tiles' places through the cache.
  const RowRun kRuns[] = {{0, 0, 1},
                          {3, 5, 13},
                          {3, 6, 13},
                          {3, 7, 13},
                          {3, 8, 13},
                          {7, 9, 2},
                          {5, layout.height - 1, 40},
                          {0, 17, layout.pitch},
                          {3, 5, 1},
                          {11, 18, 21}};
  // With many samples, some of the depth plane's elements begin in one group and end in the next.
  const ElementCoord kLayers[] = {{}, {0, 0, 0, layout.samples / 4}, {0, 0, layout.depth - 1, layout.samples - 1}};
  for (const ElementCoord& layer : kLayers) {
    TilePlaceCache readCache, writeCache;
    for (const RowRun& run : kRuns) {
      if (run.x >= layout.pitch || run.y >= layout.height) continue;
      const uint32_t count = std::min(run.count, layout.pitch - run.x);
      for (const size_t stride : {size_t{bytes}, size_t{bytes} + 3}) {
        const auto at = [&](uint32_t i) { return ElementCoord{run.x + i, run.y, layer.slice, layer.sample}; };
        std::vector<std::byte> byRow(stride * count), byElement(byRow.size());
        ReadRow(layout, surface.data(), at(0), count, byRow.data(), stride, &readCache);
        for (uint32_t i = 0; i < count; ++i) ReadPixel(layout, surface.data(), at(i), byElement.data() + i * stride);
        if (byRow != byElement)
          return testing::AssertionFailure()
                 << "reading " << count << " elements from " << run.x << ", " << run.y << " of slice " << layer.slice
                 << " sample " << layer.sample << ", " << stride << " bytes apart";
        std::reverse(byElement.begin(), byElement.end());
        const std::vector<std::byte> before = written;
        const auto [from, to] = WriteRow(layout, written.data(), at(0), count, byElement.data(), stride, &writeCache);
        for (size_t i = 0; i < written.size(); ++i) {
          if (written[i] != before[i] && (i < from || i >= to))
            return testing::AssertionFailure() << "writing " << count << " elements from " << run.x << ", " << run.y
                                               << " changed byte " << i << " outside " << from << " to " << to;
        }
        for (uint32_t i = 0; i < count; ++i)
          WritePixel(layout, writtenByElement.data(), at(i), byElement.data() + i * stride);
      }
    }
  }
  if (written != writtenByElement) return testing::AssertionFailure() << "the rows written differ";
  return testing::AssertionSuccess();
}

/// Checks every way of moving many elements at once on every array mode of a few tiling configurations: elements of
/// 8 to 128 bits, samples and slices, the depth orders, the two planes of a 24-bit depth, and the depth tile.
void ExpectEveryLayoutMoves(testing::AssertionResult (*moves)(const SurfaceLayout&)) {
  const TilingConfig kConfigs[] = {{}, {.pipes = 2, .splitBytes = 1024}, {.groupBytes = 512}};
  const LayoutRequest kRequests[] = {{8, 70, 19, 3},
                                     {16, 37, 21},
                                     {32, 300, 20, 2},
                                     {64, 45, 9},
                                     {96, 21, 10},
                                     {128, 20, 70, 1, 4},
                                     {32, 77, 40, 1, 8, {}, true},
                                     {32, 53, 30, 1, 1, {}, true},
                                     {16, 45, 27, 1, 1, {}, true},
                                     {16, 29, 19, 1, 4, {}, true},
                                     {64, 37, 21, 1, 2, {}, true}};
  for (const TilingConfig& config : kConfigs) {
    for (uint8_t mode = 0; mode < 16; ++mode) {
      for (LayoutRequest request : kRequests) {
        request.mode = ArrayMode{mode};
        SurfaceLayout layout = LayoutForMode(config, request);
        TakeSwizzle(layout, 3 * config.groupBytes);
        const auto where = [&] {
          return testing::Message() << "mode " << +mode << ", " << request.bits << " bits, " << request.samples
                                    << " samples, " << config.pipes << " pipes, group " << config.groupBytes;
        };
        EXPECT_TRUE(moves(layout)) << where();
        if (!layout.depthOrder || layout.bits != 32) continue;
        for (const DepthFormat format : {DepthFormat::Depth24Stencil8, DepthFormat::Depth24FloatStencil8}) {
          EXPECT_TRUE(moves(DepthPlaneLayout(layout, format))) << where() << ", depth";
          EXPECT_TRUE(moves(StencilPlaneLayout(layout, format))) << where() << ", stencil";
        }
      }
    }
    // The depth tile's elements are whole words; the colour tile's, of four bits, are never moved by rows.
    EXPECT_TRUE(moves(LayoutDepthTile(config, 700, 300, false)));
  }
}

TEST(Tiling, RowsMoveTheBytesThatElementsDo) { ExpectEveryLayoutMoves(RowsMatchElements); }

/// A rectangle moved at once must put each byte of each element where the element's own address says, and a write
/// must change nothing else and say where all that it changed lies. The rectangles start at odd places, cross the
/// edges of micro tiles and are cut at the surface's right and bottom edges.
testing::AssertionResult RectsMatchElements(const SurfaceLayout& layout) {
  const uint32_t bytes = layout.bits / 8;
  const std::vector<std::byte> surface = SurfaceBytes(layout, 777);
  struct Rect {
    uint32_t x, y, width, height;
  };
  const Rect kRects[] = {{0, 0, 1, 1},
                         {3, 5, 13, 11},
                         {7, 7, 2, 2},
                         {5, 1, 32, 8},
                         {8, 8, 16, 16},
                         {1, 3, 6, 30},
                         {2, layout.height - 3, 40, 9},
                         {0, 0, layout.pitch, 9}};
  const ElementCoord kLayers[] = {{}, {0, 0, layout.depth - 1, layout.samples - 1}};
  for (const ElementCoord& layer : kLayers) {
    for (const Rect& rect : kRects) {
      if (rect.x >= layout.pitch || rect.y >= layout.height) continue;
      const uint32_t width = std::min(rect.width, layout.pitch - rect.x);
      const uint32_t height = std::min(rect.height, layout.height - rect.y);
      const size_t stride = bytes + 1, rowStride = stride * width + 5;
      const auto where = [&] {
        return testing::Message() << width << " x " << height << " from " << rect.x << ", " << rect.y << " of slice "
                                  << layer.slice << " sample " << layer.sample;
      };
      // Where byte `i` of the element at a packed place lies, by its own address. Elements of a power of two bytes
      // lie whole, and the block layouts address only whole elements.
      const auto placeOf = [&](uint32_t column, uint32_t row, uint32_t i) {
        const ElementCoord at{rect.x + column, rect.y + row, layer.slice, layer.sample};
        if (std::has_single_bit(bytes)) return CoordToAddress(layout, at) / 8 + i;
        return CoordToAddress(layout, at, 8 * i) / 8;
      };
      std::vector<std::byte> packed(rowStride * height, std::byte{0xEE});
      ReadRect(layout, surface.data(), {rect.x, rect.y, layer.slice, layer.sample}, width, height, packed.data(),
               stride, rowStride);
      std::vector<std::byte> expected(packed.size(), std::byte{0xEE});
      for (uint32_t row = 0; row < height; ++row) {
        for (uint32_t column = 0; column < width; ++column) {
          for (uint32_t i = 0; i < bytes; ++i)
            expected[row * rowStride + column * stride + i] = surface[placeOf(column, row, i)];
        }
      }
      if (packed != expected) return testing::AssertionFailure() << "reading " << where();

      std::vector<std::byte> written = surface, wanted = surface;
      std::vector<std::byte> from(packed.size());
      for (size_t i = 0; i < from.size(); ++i) from[i] = static_cast<std::byte>(i * 7 + 1);
      const auto [first, end] = WriteRect(layout, written.data(), {rect.x, rect.y, layer.slice, layer.sample}, width,
                                          height, from.data(), stride, rowStride);
      for (uint32_t row = 0; row < height; ++row) {
        for (uint32_t column = 0; column < width; ++column) {
          for (uint32_t i = 0; i < bytes; ++i) {
            const uint64_t place = placeOf(column, row, i);
            wanted[place] = from[row * rowStride + column * stride + i];
            if (place < first || place >= end)
              return testing::AssertionFailure()
                     << "writing " << where() << " left byte " << place << " outside " << first << " to " << end;
          }
        }
      }
      if (written != wanted) return testing::AssertionFailure() << "writing " << where();
    }
  }
  return testing::AssertionSuccess();
}

TEST(Tiling, RectanglesMoveEachElementToItsAddress) { ExpectEveryLayoutMoves(RectsMatchElements); }

}  // namespace
}  // namespace vek::yolt
