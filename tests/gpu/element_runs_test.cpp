/*
 * Checks that the run-based fills and copies of GPU surfaces write exactly the bytes that a plain
 * walk over elements writes. A test maps two surfaces of one layout holding identical noise, gives
 * one to `FillElements` or `CopyElements`, writes the other byte by byte through `ByteOf`, then
 * compares their whole memory, so a stray write outside the rectangle shows as surely as a missing
 * one. Other tests pin down the block and run sizes that the mapped views report, since equal
 * bytes alone cannot show them. The last test repeats the work while a thread is ending. The tests
 * share a table of layouts and pick from it by index.
 */
#include "gpu/pipeline/element_runs.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <random>
#include <set>
#include <thread>

#include "gpu/gpu.h"
#include "gpu/vorn/vorn_surface_mapper.h"
#include "gpu/yolt/yolt_surface_mapper.h"
#include "hw/chip/data_format.h"
#include "hw/chip/tiling/surface_layout.h"
#include "hw/chip/vorn/tiling.h"

namespace vek::gpu {
namespace {

using enum yolt::ArrayMode;

// Which part of a depth and stencil layout the view covers. `Whole` leaves the layout as it was
// computed; the other two derive a plane's layout from it.
enum class Plane { Whole, Depth, Stencil };

// One row of the layout table. Rows are written by position, so the order of the fields matters,
// and tests and copy cases refer to rows by index, so a new row belongs at the end. `bits` is the
// size of a whole element; a depth or stencil plane then has fewer. With `vorn` set, `mode`,
// `depthOrder` and `plane` have no effect.
struct LayoutCase {
  const char* name;
  yolt::ArrayMode mode;
  uint32_t bits, width, height, samples = 1;
  bool depthOrder = false;
  Plane plane = Plane::Whole;
  std::optional<vek::vorn::Tiling> vorn;  ///< A Vorn layout of this tiling, in place of `mode`.
};

using enum vek::vorn::MicroMode;

/// Linear and tiled layouts of every element size that targets and textures have, with pitches padded beyond the
/// width, several samples, and the two planes of a tiled depth target.
constexpr LayoutCase kLayouts[] = {
    {"linearPadded", LinearAligned, 32, 100, 20},
    {"linearBytes", LinearGeneral, 8, 70, 9},
    {"micro", MicroThin, 32, 40, 24},
    {"macroPadded", MacroThin1, 32, 100, 70},
    {"swapped", SwappedThin1, 32, 72, 40},
    {"macro16Bits", MacroThin1, 16, 90, 36},
    {"macro64Bits", MacroThin1, 64, 64, 40},
    {"macro128Bits", MacroThin1, 128, 40, 33},
    {"multisampled", MacroThin1, 32, 40, 24, 4, true},
    {"depthPlane", SwappedThin1, 32, 100, 50, 1, true, Plane::Depth},
    {"stencilPlane", SwappedThin1, 32, 100, 50, 1, true, Plane::Stencil},
    {"depthPlaneOfSamples", MacroThin1, 32, 40, 24, 2, true, Plane::Depth},
    {"vornLinear", LinearGeneral, 32, 100, 20, 1, false, Plane::Whole, vek::vorn::Tiling{false, Linear}},
    {"vornMicro", LinearGeneral, 32, 40, 24, 1, false, Plane::Whole, vek::vorn::Tiling{false, Tiled}},
    {"vornMicroSquare16Bits", LinearGeneral, 16, 37, 21, 1, false, Plane::Whole, vek::vorn::Tiling{false, Square}},
    {"vornMacro", LinearGeneral, 32, 100, 70, 1, false, Plane::Whole, vek::vorn::Tiling{true, Linear}},
    {"vornMacroTiled64Bits", LinearGeneral, 64, 64, 40, 1, false, Plane::Whole, vek::vorn::Tiling{true, Tiled}},
    {"vornMacroSquareBytes", LinearGeneral, 8, 70, 36, 1, false, Plane::Whole, vek::vorn::Tiling{true, Square}},
    {"vornMicro128Bits", LinearGeneral, 128, 40, 33, 1, false, Plane::Whole, vek::vorn::Tiling{false, Tiled}},
    {"vornMultisampled", LinearGeneral, 32, 40, 24, 4, false, Plane::Whole, vek::vorn::Tiling{true, Tiled}},
    {"macroWide", MacroThin1, 32, 4100, 16},
    {"linearWide", LinearAligned, 32, 4100, 16},
    {"vornLinear64Bits", LinearGeneral, 64, 70, 45, 1, false, Plane::Whole, vek::vorn::Tiling{false, Linear}},
    {"vornMacroTiled", LinearGeneral, 32, 100, 70, 1, false, Plane::Whole, vek::vorn::Tiling{true, Tiled}},
    {"linear64Bits", LinearAligned, 64, 64, 40},
    {"linear128Bits", LinearAligned, 128, 40, 33},
    {"vornLinear16Bits", LinearGeneral, 16, 37, 21, 1, false, Plane::Whole, vek::vorn::Tiling{false, Linear}},
    // Narrower than a tile: each row is one span, and the tiles are blocks all the same.
    {"microNarrow", MicroThin, 32, 4, 16},
    {"microNarrow64Bits", MicroThin, 64, 2, 16},
};

/// One surface in memory of its own, which starts as noise.
class Surface {
 public:
  // Builds the layout, maps noise of its size at `address`, then maps a view over it. Equal cases
  // with equal seeds start with equal bytes, which the comparisons of whole surfaces depend on.
  Surface(Gpu& gpu, const LayoutCase& c, GpuAddress address, uint32_t seed) : gpu_(gpu), address_(address) {
    if (c.vorn) {
      mapVorn(c, seed);
      return;
    }
    const yolt::TilingConfig config = yolt::DecodeTilingConfig(19, 0xC904);
    yolt::SurfaceLayout layout = yolt::LayoutForMode(config, {.bits = c.bits,
                                                              .width = c.width,
                                                              .height = c.height,
                                                              .samples = c.samples,
                                                              .mode = c.mode,
                                                              .depthOrder = c.depthOrder});
    // The plane's layout replaces the whole one before its size and bits are read below, so
    // `elementBytes` is that of the plane and not of the 32-bit element.
    if (c.plane == Plane::Depth) layout = yolt::DepthPlaneLayout(layout, yolt::DepthFormat::Depth24Stencil8);
    if (c.plane == Plane::Stencil) layout = yolt::StencilPlaneLayout(layout, yolt::DepthFormat::Depth24Stencil8);
    fillWithNoise(layout.size, seed);
    SurfaceMapper mapper(gpu);
    view = mapper.map(layout, address, {.width = c.width, .height = c.height}, "the surface");
    elementBytes = layout.bits / 8;
  }
  // Frees the address for the next surface, so tests can use the same few addresses in every
  // round. Two surfaces alive at once need different ones.
  ~Surface() { gpu_.memory().unmap(address_); }

  const std::vector<std::byte>& bytes() const { return bytes_; }
  // The same size and seed give the same bytes every time. The vector gets its final size before
  // it is mapped, and must not be resized afterwards: the mapping is made over its storage.
  void fillWithNoise(size_t bytes, uint32_t seed) {
    bytes_.resize(bytes);
    std::mt19937 noise(seed);
    for (std::byte& byte : bytes_) byte = static_cast<std::byte>(noise());
    gpu_.memory().map(address_, bytes_);
  }
  // Lays out a chain of a single level and maps that. Pitch, slice size and tiling word are taken
  // from the computed level, not from the case, so the view agrees with the layout that sized the
  // memory.
  void mapVorn(const LayoutCase& c, uint32_t seed) {
    elementBytes = c.bits / 8;
    const vek::vorn::LevelChain chain{
        .elementBytes = elementBytes, .tiling = *c.vorn, .width = c.width, .height = c.height, .samples = c.samples};
    vek::vorn::LevelPlace level;
    vek::vorn::LayOutLevels(chain, std::span(&level, 1));
    fillWithNoise(level.sliceBytes, seed);
    vorn::SurfaceMapper mapper(gpu_);
    view = mapper.map({.address = address_,
                       .elementBytes = elementBytes,
                       .pitch = level.pitch,
                       .width = c.width,
                       .height = c.height,
                       .tilingWord = level.tiling.word(),
                       .sliceBytes = level.sliceBytes,
                       .samples = c.samples},
                      "the surface");
  }

  SurfaceView view;
  uint32_t elementBytes = 0;

 private:
  Gpu& gpu_;
  GpuAddress address_;
  std::vector<std::byte> bytes_;
};

/// The element road: every byte of every sample through its own term.
std::byte* ByteOf(const SurfaceView& view, uint32_t x, uint32_t y, uint32_t sample, uint32_t byte) {
  // The byte's offset is added as a term before the address is resolved, not to the pointer
  // afterwards. Where a layout splits an element, byte 4 of eight need not lie four bytes after
  // byte 0, and a pointer sum would reach the wrong place.
  return view.at(view.term(x, y, 0) + view.sampleTerm(sample) + AddressTerm{byte, 0});
}

// Compares all the memory, with padding and the other plane's bytes included, and reports the
// offset of the first difference. Both surfaces must have the same size: if `got` were shorter and
// equal as far as it went, this would succeed.
testing::AssertionResult SameBytes(const Surface& got, const Surface& wanted) {
  const auto [at, _] = std::ranges::mismatch(got.bytes(), wanted.bytes());
  if (at == got.bytes().end()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "byte " << at - got.bytes().begin() << " differs";
}

class ElementRunsTest : public testing::Test {
 protected:
  // Declared before `gpu`, whose initialiser uses it; members are built in this order and
  // destroyed in reverse.
  FaultList faults;
  Gpu gpu{{.chipFamily = 19, .workers = 1}, faults};
};

// Far enough apart for surfaces alive together: the closest two are 0x3F00000 bytes from each
// other. The test of combined fills also maps colour memory 0x1000000 above the first two.
constexpr GpuAddress kFirst = 0x100000, kSecond = 0x4000000, kThird = 0x8000000;

// Both surfaces start from seed 1, so after the two ways of filling they may differ only where the
// fill by runs went wrong.
TEST_F(ElementRunsTest, FillsGiveEveryElementOfTheirRectangleTheElementAndNothingElse) {
  // The whole surface, an inset with odd edges, a square on multiples of eight, a single element,
  // and two full rows. On the narrow layouts the inset turns inside out: a width of 4 gives x from
  // 3 to 2. The reference loop then writes nothing, so the fill must leave the surface alone too.
  const auto rectsOf = [](const LayoutCase& c) {
    const int w = static_cast<int>(c.width), h = static_cast<int>(c.height);
    const PixelRect all{0, 0, w, h};
    return std::vector<PixelRect>{
        all, {3, 5, w - 2, h - 1}, PixelRect{8, 8, 24, 24} & all, PixelRect{5, 2, 6, 3} & all, {0, 7, w, 9}};
  };
  for (const LayoutCase& c : kLayouts) {
    for (const PixelRect& rect : rectsOf(c)) {
      SCOPED_TRACE(testing::Message() << c.name << " " << rect.x0 << "," << rect.y0 << " to " << rect.x1 << ","
                                      << rect.y1);
      Surface runs(gpu, c, kFirst, 1), elements(gpu, c, kSecond, 1);
      ASSERT_TRUE(runs.view && elements.view);
      // The comparison of bytes would also pass if each run were one element long, so this demands
      // that Vorn layouts of one sample really have longer runs or taller blocks.
      if (c.vorn && c.samples == 1) {
        EXPECT_GT(runs.view.hashed->runWidth * runs.view.hashed->blockHeight, 1u);
      }
      std::vector<std::byte> element(runs.elementBytes);
      // The steps of 17 make all the bytes differ for elements of up to 16 bytes, so swapped or
      // shifted bytes are noticed: 0xA1, 0xB2, 0xC3 and so on, wrapping to 0x07 at the seventh.
      for (size_t i = 0; i < element.size(); ++i) element[i] = static_cast<std::byte>(0xA1 + 17 * i);
      FillElements(runs.view, rect, element);
      // A fill writes every sample of an element, so the reference does so too.
      for (int y = rect.y0; y < rect.y1; ++y)
        for (int x = rect.x0; x < rect.x1; ++x)
          for (uint32_t s = 0; s < c.samples; ++s)
            for (uint32_t i = 0; i < element.size(); ++i) *ByteOf(elements.view, x, y, s, i) = element[i];
      EXPECT_TRUE(SameBytes(runs, elements));
    }
  }
}

// Passes three surfaces to one call and compares with filling each element of each surface singly.
TEST_F(ElementRunsTest, FillsTogetherLeaveWhatEachLeavesAlone) {
  // The depth and stencil planes of a target take turns in its memory, and a colour surface lies apart. Filled
  // together, the blocks of the two planes join into runs that are written whole.
  constexpr uint32_t kWidth = 200, kHeight = 140;
  const yolt::TilingConfig config = yolt::DecodeTilingConfig(19, 0xC904);
  // One vector backs both mappings, the depth and stencil memory first and the colour after it, so
  // one comparison of `bytes` covers all three surfaces.
  struct Target {
    std::vector<std::byte> bytes;
    SurfaceView depth, stencil, color;
  };
  const auto make = [&](GpuAddress address, GpuAddress colorAddress, uint32_t seed, yolt::ArrayMode mode) {
    auto target = std::make_unique<Target>();
    // Both planes are derived from this one layout and mapped at the same address, which is what
    // interleaves them in memory.
    const yolt::SurfaceLayout whole =
        yolt::LayoutForMode(config, {.bits = 32, .width = kWidth, .height = kHeight, .mode = mode, .depthOrder = true});
    const yolt::SurfaceLayout color =
        yolt::LayoutForMode(config, {.bits = 32, .width = kWidth, .height = kHeight, .mode = mode});
    target->bytes.resize(whole.size + color.size);
    std::mt19937 noise(seed);
    for (std::byte& byte : target->bytes) byte = static_cast<std::byte>(noise());
    gpu.memory().map(address, std::span(target->bytes).first(whole.size));
    gpu.memory().map(colorAddress, std::span(target->bytes).subspan(whole.size));
    SurfaceMapper mapper(gpu);
    const SurfaceExtent extent{.width = kWidth, .height = kHeight};
    target->depth =
        mapper.map(yolt::DepthPlaneLayout(whole, yolt::DepthFormat::Depth24Stencil8), address, extent, "depth");
    target->stencil =
        mapper.map(yolt::StencilPlaneLayout(whole, yolt::DepthFormat::Depth24Stencil8), address, extent, "stencil");
    target->color = mapper.map(color, colorAddress, extent, "colour");
    return target;
  };
  // A second fill of other values over another rectangle meets squares that lie as those of the first.
  struct Values {
    // Three depth bytes and one stencil byte make up the 4 bytes of the 32-bit element, so filling
    // both planes covers it completely.
    std::byte depth[3], stencil[1], color[4];
  };
  constexpr Values kValues[] = {{{std::byte{0x11}, std::byte{0x22}, std::byte{0x33}},
                                 {std::byte{0x5A}},
                                 {std::byte{0xC1}, std::byte{0xC2}, std::byte{0xC3}, std::byte{0xC4}}},
                                {{std::byte{0x44}, std::byte{0x55}, std::byte{0x66}},
                                 {std::byte{0x0F}},
                                 {std::byte{0xD1}, std::byte{0xD2}, std::byte{0xD3}, std::byte{0xD4}}}};
  // The whole target, a square of 64 on multiples of 32, one with uneven edges, and a strip two
  // elements wide that crosses the multiples of 32 at 32, 64 and 96.
  const PixelRect kRects[] = {{0, 0, kWidth, kHeight}, {32, 64, 96, 128}, {5, 3, 190, 131}, {31, 31, 33, 97}};
  for (const yolt::ArrayMode mode : {MacroThin1, SwappedThin1}) {
    for (size_t r = 0; r < std::size(kRects); ++r) {
      const PixelRect& rect = kRects[r];
      SCOPED_TRACE(testing::Message() << ToUnderlying(mode) << ": " << rect.x0 << "," << rect.y0 << " to " << rect.x1
                                      << "," << rect.y1);
      const auto together = make(kFirst, kFirst + 0x1000000, 3, mode);
      const auto alone = make(kSecond, kSecond + 0x1000000, 3, mode);
      ASSERT_TRUE(together->depth && together->stencil && together->color);
      // Only `together` gets this call, so anything it wrote would show up in the comparison
      // below.
      FillElements(std::span<const ElementFill>(), rect);  // a clear whose masks keep every surface
      // The second fill goes over the first and takes the next rectangle, wrapping at the end: the
      // strip at index 3 is followed by the whole target. The bytes are compared once both are
      // done.
      for (const auto& [values, area] :
           {std::pair{kValues[0], rect}, {kValues[1], kRects[(r + 1) % std::size(kRects)]}}) {
        const ElementFill fills[] = {
            {&together->depth, values.depth}, {&together->stencil, values.stencil}, {&together->color, values.color}};
        FillElements(fills, area);
        const ElementFill each[] = {
            {&alone->depth, values.depth}, {&alone->stencil, values.stencil}, {&alone->color, values.color}};
        for (int y = area.y0; y < area.y1; ++y)
          for (int x = area.x0; x < area.x1; ++x)
            for (const auto& [view, element] : each)
              for (uint32_t i = 0; i < element.size(); ++i) *ByteOf(*view, x, y, 0, i) = element[i];
      }
      EXPECT_TRUE(std::ranges::equal(together->bytes, alone->bytes));
      // Unmapped by hand, since `Target`, unlike `Surface`, has no destructor that does so. This
      // must come before the vectors go, and the next round maps the same addresses again.
      gpu.memory().unmap(kFirst);
      gpu.memory().unmap(kFirst + 0x1000000);
      gpu.memory().unmap(kSecond);
      gpu.memory().unmap(kSecond + 0x1000000);
    }
  }
}

// Rows are picked by index: 0 and 9 are a linear and a depth layout, 12, 13 and 23 are Vorn
// linear, micro and tiled macro.
TEST_F(ElementRunsTest, TiledLayoutsFindTheirBlocksAndLinearOnesTheirRows) {
  // Returns a copy, because the surface and its view end with the lambda.
  const auto runsOf = [&](const LayoutCase& c) {
    Surface surface(gpu, c, kFirst, 1);
    return surface.view.tables->runs;
  };
  // The run ends at the width of 100 elements, not at the padded pitch.
  EXPECT_EQ(runsOf(kLayouts[0]).runEnds[0], 100u) << "a linear row is one run";
  const ElementRuns depth = runsOf(kLayouts[9]);
  // The 32-bit element keeps 24 bits for depth, hence 3 bytes.
  EXPECT_EQ(depth.elementBytes, 3u);
  EXPECT_EQ(depth.blockWidth * depth.blockHeight, 64u) << "a micro tile of depth is one span";
  // The temporary surface lives until the end of the full expression, long enough for the
  // dereferenced value to be copied out.
  const auto hashedOf = [&](const LayoutCase& c) { return *Surface(gpu, c, kFirst, 1).view.hashed; };
  EXPECT_TRUE(hashedOf(kLayouts[12]).wholeRows) << "a linear Vorn row is one run";
  EXPECT_FALSE(hashedOf(kLayouts[13]).wholeRows);
  EXPECT_EQ(hashedOf(kLayouts[13]).blockHeight, 2u) << "a micro tile is one span";
  // With elements of 4 bytes, 2048 bytes are 512 elements in one span.
  const HashedAddresses macro = hashedOf(kLayouts[23]);
  EXPECT_EQ(macro.spanWidth * macro.spanHeight * macro.elementBytes, 2048u) << "a macro tile is one span";
}

/// The depth bytes of a depth and stencil element, and its stencil byte, filled on their own on Vorn layouts: the
/// view of the depth starts one byte into each element, as the depth unit's does.
TEST_F(ElementRunsTest, FillsOfPartOfEachElementKeepTheRest) {
  // The depth part is bytes 1 to 3 and the stencil part byte 0, so a layout used here needs
  // elements of 4 bytes and, as only sample 0 is written below, a single sample. Both rectangles
  // must fit the smallest of them, 100 by 20 and 40 by 24.
  const std::byte depth[] = {std::byte{0x11}, std::byte{0x22}, std::byte{0x33}}, stencil[] = {std::byte{0x5A}};
  for (const unsigned layout : {12u, 13u, 15u, 23u}) {
    const LayoutCase& c = kLayouts[layout];
    for (const auto& [offset, part] :
         {std::pair{1u, std::span<const std::byte>(depth)}, std::pair{0u, std::span<const std::byte>(stencil)}}) {
      for (const PixelRect& rect : {PixelRect{0, 0, 40, 20}, PixelRect{3, 1, 37, 19}}) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << part.size() << " bytes, " << rect.x0 << "," << rect.y0);
        Surface runs(gpu, c, kFirst, 4), elements(gpu, c, kSecond, 4);
        ASSERT_TRUE(runs.view && elements.view);
        // Only this copy of the view is moved. The reference keeps its base and adds `offset` to
        // the byte's index instead, so the two reach the same bytes by separate ways.
        SurfaceView view = runs.view;
        view.base += offset;
        FillElements(view, rect, part);
        for (int y = rect.y0; y < rect.y1; ++y)
          for (int x = rect.x0; x < rect.x1; ++x)
            for (uint32_t i = 0; i < part.size(); ++i) *ByteOf(elements.view, x, y, 0, offset + i) = part[i];
        EXPECT_TRUE(SameBytes(runs, elements));
      }
    }
  }
}

// Works out by brute force whether each element's bytes are consecutive, over every position and
// sample, and holds the layout's own flag to it. One split element is enough to make `whole`
// false.
TEST_F(ElementRunsTest, ALayoutKeepsEveryElementWholeWhereItSaysSo) {
  std::set<bool> seen;
  for (const LayoutCase& c : kLayouts) {
    Surface surface(gpu, c, kFirst, 1);
    // Without tables there is no flag to compare.
    if (!surface.view.tables) continue;
    bool whole = true;
    for (uint32_t y = 0; y < c.height; ++y)
      for (uint32_t x = 0; x < c.width; ++x)
        for (uint32_t s = 0; s < c.samples; ++s)
          for (uint32_t i = 1; i < surface.elementBytes; ++i)
            whole = whole && ByteOf(surface.view, x, y, s, i) == ByteOf(surface.view, x, y, s, 0) + i;
    EXPECT_EQ(surface.view.tables->runs.elementsWhole, whole) << c.name;
    seen.insert(whole);
  }
  // Both answers must have occurred; otherwise a flag stuck at one value could pass.
  EXPECT_EQ(seen.size(), 2u) << "the layouts have whole and split elements";
}

// `area` is in the destination's coordinates. Element (x, y) there comes from (x + dx, stepY * y +
// dy) of the source, so dy = 19 with stepY = -1 reads row 19 for row 0 and row 0 for row 19.
struct CopyCase {
  const char* name;
  unsigned from, to;  ///< In `kLayouts`.
  ElementShift shift;
  PixelRect area;
};

// Each pair of layouts must have elements of the same size, and the shifted area must stay inside
// the source. In "shiftedBack", columns 9 to 99 read 2 to 92 and rows 4 to 19 read 2 to 17; in
// "vornLinearToMacroTiledFlipped", rows 50 to 69 read 19 down to 0 of a source with 20 rows.
constexpr CopyCase kCopies[] = {
    {"tiledToLinear", 3, 0, {}, {0, 0, 100, 20}},
    {"linearToTiled", 0, 3, {}, {0, 0, 100, 20}},
    {"tiledToTiled", 3, 3, {}, {0, 0, 100, 70}},
    {"shifted", 3, 0, {.dx = 5, .dy = 30}, {2, 3, 90, 17}},
    {"shiftedBack", 0, 3, {.dx = -7, .dy = -2}, {9, 4, 100, 20}},
    {"flipped", 3, 0, {.dx = 0, .dy = 19, .stepY = -1}, {0, 0, 100, 20}},
    {"wideElements", 6, 6, {.dx = 3, .dy = 1}, {0, 0, 60, 39}},
    {"microToSwapped", 2, 4, {}, {1, 1, 39, 23}},
    {"vornMacroToLinear", 15, 12, {.dx = 0, .dy = 19, .stepY = -1}, {0, 0, 100, 20}},
    {"vornLinearToMacro", 12, 15, {.dx = -7, .dy = -2}, {9, 4, 100, 20}},
    {"vornMicroToYoltMacro", 13, 3, {.dx = 1, .dy = 2}, {3, 1, 39, 22}},
    {"vornMultisampledToMicro", 19, 13, {}, {0, 0, 40, 24}},
    {"rowsWiderThanOneGathering", 20, 21, {.dx = 0, .dy = 15, .stepY = -1}, {3, 0, 4097, 16}},
    {"vornMicroToLinearFlipped", 13, 12, {.dx = 0, .dy = 19, .stepY = -1}, {0, 0, 40, 20}},
    {"vornLinearToMicroShifted", 12, 13, {.dx = 5, .dy = -1}, {1, 2, 39, 21}},
    {"vornMicroToLinearShifted", 13, 12, {.dx = -3, .dy = 3}, {4, 1, 42, 20}},
    {"vornMacroTiledToLinear", 23, 12, {.dx = 1, .dy = 50}, {0, 0, 99, 20}},
    {"vornLinearToMacroTiledFlipped", 12, 23, {.dx = 0, .dy = 69, .stepY = -1}, {2, 50, 98, 70}},
    {"vornWideElementsToLinear", 16, 22, {.dx = 0, .dy = 39, .stepY = -1}, {1, 0, 63, 40}},
    {"vornLinearToWideElements", 22, 16, {.dx = 3, .dy = 2}, {0, 1, 64, 40}},
    {"linearToLinear", 0, 0, {.dx = 3, .dy = 2}, {0, 0, 90, 18}},
    // Blocks of eight- and sixteen-byte elements are split between groups.
    {"splitBlocksToRows", 6, 24, {.dx = 0, .dy = 39, .stepY = -1}, {0, 0, 64, 40}},
    {"rowsToSplitBlocks", 24, 6, {.dx = 1, .dy = 0}, {0, 0, 63, 40}},
    {"splitWideBlocksToRows", 7, 25, {}, {1, 0, 40, 33}},
    {"vornLinearToLinear", 12, 12, {.dx = 2, .dy = 1}, {0, 0, 95, 19}},
    {"vornNarrowBlocksToLinear", 14, 26, {.dx = 0, .dy = 20, .stepY = -1}, {0, 0, 37, 21}},
    {"vornLinearToNarrowBlocks", 26, 14, {.dx = 1, .dy = -1}, {0, 1, 36, 21}},
    {"narrowMicroToMicroAtATile", 27, 2, {.dx = -8, .dy = 0}, {8, 0, 12, 16}},
    {"microAtATileToNarrowMicro", 2, 27, {.dx = 16, .dy = 8}, {0, 0, 4, 16}},
    {"narrowMicroToMicroFlipped", 27, 2, {.dx = -16, .dy = 15, .stepY = -1}, {16, 0, 20, 16}},
    {"narrowWideElementsToMacro", 28, 6, {.dx = -8, .dy = -8}, {8, 8, 10, 24}},
    {"linearToNarrowMicro", 0, 27, {.dx = 9, .dy = 1}, {0, 0, 4, 16}},
    {"narrowMicroToLinear", 27, 0, {.dx = -30, .dy = -2}, {30, 2, 34, 18}},
};

// The two destinations share seed 2 while the source has seed 1, so elements outside the area must
// keep their noise and elements left uncopied stand out. Only sample 0 is copied by the reference,
// also from the source with several samples.
TEST_F(ElementRunsTest, CopiesMoveEachElementFromItsSourceAndNothingElse) {
  for (const CopyCase& c : kCopies) {
    SCOPED_TRACE(c.name);
    const LayoutCase& from = kLayouts[c.from];
    const LayoutCase& to = kLayouts[c.to];
    Surface source(gpu, from, kFirst, 1), runs(gpu, to, kSecond, 2), elements(gpu, to, kThird, 2);
    ASSERT_TRUE(source.view && runs.view && elements.view);
    CopyElements(source.view, runs.view, c.area, c.shift, runs.elementBytes);
    for (int y = c.area.y0; y < c.area.y1; ++y)
      for (int x = c.area.x0; x < c.area.x1; ++x)
        for (uint32_t i = 0; i < elements.elementBytes; ++i)
          *ByteOf(elements.view, x, y, 0, i) =
              *ByteOf(source.view, x + c.shift.dx, c.shift.stepY * y + c.shift.dy, 0, i);
    EXPECT_TRUE(SameBytes(runs, elements));
  }
}

/// Fills a tiled surface and copies it into a linear one, and tells whether the copy holds the element all over.
class FillAndCopy {
 public:
  // Keeps both surfaces mapped at the first two addresses for as long as it lives, so no other
  // surface may use those meanwhile.
  explicit FillAndCopy(Gpu& gpu) : tiled_(gpu, kLayouts[3], kFirst, 1), linear_(gpu, kLayouts[0], kSecond, 2) {}

  // Callers pass a new `value` each time; the first byte then differs from what the previous run
  // left, and stale contents cannot pass the check.
  bool run(uint8_t value) {
    const std::byte element[] = {std::byte{value}, std::byte{0x5A}, std::byte{0xC3}, std::byte{0x0F}};
    FillElements(tiled_.view, {0, 0, 100, 70}, element);
    // Only the first 20 of the 70 filled rows are copied, as the linear surface has no more.
    CopyElements(tiled_.view, linear_.view, {0, 0, 100, 20}, {}, 4);
    for (uint32_t y = 0; y < 20; ++y)
      for (uint32_t x = 0; x < 100; ++x)
        for (uint32_t i = 0; i < 4; ++i)
          if (*ByteOf(linear_.view, x, y, 0, i) != element[i]) return false;
    return true;
  }

 private:
  Surface tiled_, linear_;
};

// Global because a key's destructor and a thread-local object's destructor have no other way to
// reach the test's object. Set before the thread starts and used until it is joined, while the
// object still lives.
FillAndCopy* gLateWork = nullptr;
std::atomic<int> gLateRuns = 0, gLateRight = 0;

// Has the signature of a key's destructor; the argument is not needed. The count picks the fill
// value, 0x31 for the first run and 0x32 for the second, so the two runs differ.
void RunLateWork(void*) {
  const int run = ++gLateRuns;
  if (gLateWork->run(static_cast<uint8_t>(0x30 + run))) ++gLateRight;
}

struct RunsLateWorkWhenDestroyed {
  ~RunsLateWorkWhenDestroyed() { RunLateWork(nullptr); }
};

// A thread may still fill and copy as it ends, when a context that it left current is let go: after its thread-local
// objects have gone, those made before its first fill too, and from a key of the thread that goes after the memory
// that the work keeps from one fill to the next.
TEST_F(ElementRunsTest, AThreadThatEndsStillFillsAndCopies) {
  // Thread-local objects are destroyed in reverse order of construction. The one in the thread is
  // made before that thread's first fill, so it outlives any that the fill itself makes, and its
  // destructor fills and copies after they have gone.
  FillAndCopy work(gpu);
  ASSERT_TRUE(work.run(0x10));
  gLateWork = &work;
  gLateRuns = gLateRight = 0;
  pthread_key_t later{};
  // Created after the first run on the main thread, so any key that the first use of the fills
  // made would be older than this one.
  ASSERT_EQ(pthread_key_create(&later, RunLateWork), 0);
  std::thread([&] {
    // Constructed when control reaches this line, so it must stay ahead of the call to `run`
    // below.
    thread_local RunsLateWorkWhenDestroyed atTheEnd;
    static_cast<void>(&atTheEnd);
    // A key's destructor is called only for a value that is not null; the pointer serves just for
    // that.
    pthread_setspecific(later, &work);
    EXPECT_TRUE(work.run(0x20));
  }).join();
  // Deleting a key runs no destructors and stops later ones, so it has to wait until the thread is
  // joined.
  pthread_key_delete(later);
  // One run from the thread-local object's destructor and one from the key's. The join makes both
  // counts final.
  EXPECT_EQ(gLateRuns, 2);
  EXPECT_EQ(gLateRight, 2);
  // The main thread must still be able to fill and copy after another thread has ended.
  EXPECT_TRUE(work.run(0x40));
}

}  // namespace
}  // namespace vek::gpu
