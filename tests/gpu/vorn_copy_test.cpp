// Copies of the Vorn layer run on the model: rectangles into and out of tiled textures, and plain memory, read back
// by the layer's own pixel access.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "draw_rig.h"
#include "gpu/vorn/vorn_surface_mapper.h"

namespace vek::test {
namespace {

struct FormatCase {
  SurfaceFormat format;
  uint32_t bytes;
};
constexpr FormatCase kFormats[] = {{SurfaceFormat::Luminance8, 1},
                                   {SurfaceFormat::B5G6R5, 2},
                                   {SurfaceFormat::Rgba8, 4},
                                   {SurfaceFormat::Rgba16F, 8},
                                   {SurfaceFormat::Rgba32F, 16}};
constexpr ChipFamily kFamilies[] = {0, 4, 10};

std::vector<std::byte> Pattern(size_t bytes, uint32_t seed) {
  std::vector<std::byte> pattern(bytes);
  for (size_t i = 0; i < bytes; ++i) pattern[i] = std::byte(static_cast<uint8_t>(i * 131 + seed));
  return pattern;
}

std::vector<std::byte> Bytes(const std::vector<uint32_t>& words, size_t bytes) {
  std::vector<std::byte> out(bytes);
  std::memcpy(out.data(), words.data(), bytes);
  return out;
}

/// A rectangle goes from a linear surface to an odd place in a tiled texture and back; the texture's other texels
/// keep what they held. The layer reads the texture with its own address function, so the two agree on every
/// address that the copy touched.
TEST(VornCopies, RectanglesIntoTiledTexturesReadBackExactly) {
  constexpr uint32_t kWidth = 37, kHeight = 21, kX = 5, kY = 3, kW = 11, kH = 7;
  for (const ChipFamily family : kFamilies) {
    for (const FormatCase& c : kFormats) {
      SCOPED_TRACE(::testing::Message() << "family " << family << ", " << c.bytes << " bytes");
      DrawRig rig({.family = family, .revision = 0});
      const hw::SurfaceDescription texture = rig.makeSurface({.format = c.format, .width = kWidth, .height = kHeight});
      const hw::SurfaceLayoutRequest linear{.format = c.format, .width = kW, .height = kH, .tiling = {0, 0, 0}};
      const hw::SurfaceDescription source = rig.makeSurface(linear);
      const hw::SurfaceDescription back = rig.makeSurface(linear);
      ASSERT_NE(texture.levels[0].tiling.packed() & 0xFFFF, 0u);

      const auto background = Pattern(size_t{kWidth} * kHeight * c.bytes, 7);
      const auto picture = Pattern(size_t{kW} * kH * c.bytes, 91);
      rig.write(texture, background);
      rig.write(source, picture);
      rig.layer.surface.copyRect(rig.context, kW, kH, {&source}, {&texture, 0, 0, kX, kY});
      rig.layer.surface.copyRect(rig.context, kW, kH, {&texture, 0, 0, kX, kY}, {&back});
      const auto landed = Bytes(rig.read(texture), background.size());
      EXPECT_EQ(Bytes(rig.read(back), picture.size()), picture);
      ASSERT_EQ(rig.faults.count(), 0u) << rig.faults.messages().front();

      auto expected = background;
      for (uint32_t y = 0; y < kH; ++y)
        std::memcpy(&expected[((kY + y) * kWidth + kX) * c.bytes], &picture[y * kW * c.bytes], kW * c.bytes);
      EXPECT_EQ(landed, expected);
    }
  }
}

/// What the layer writes with its own pixel access, the model finds at the same address, for every tiling that a
/// layout can have and elements of 1 to 16 bytes.
TEST(VornSurfaces, TheModelsViewsFindWhatTheLayerWrote) {
  constexpr uint32_t kWidth = 45, kHeight = 70;
  constexpr hw::TileModeWord kTilings[] = {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {1, 0, 0}, {1, 1, 0}, {1, 2, 0}};
  for (const ChipFamily family : kFamilies) {
    DrawRig rig({.family = family, .revision = 0});
    gpu::vorn::SurfaceMapper mapper(rig.gpu);
    for (const FormatCase& c : kFormats) {
      for (const hw::TileModeWord tiling : kTilings) {
        const hw::SurfaceDescription surface =
            rig.makeSurface({.format = c.format, .width = kWidth, .height = kHeight, .tiling = tiling});
        const hw::SurfaceLevelRecord& level = surface.levels[0];
        SCOPED_TRACE(::testing::Message() << "family " << family << ", " << c.bytes << " bytes, tiling 0x" << std::hex
                                          << level.tiling.packed());
        const auto pattern = Pattern(size_t{kWidth} * kHeight * c.bytes, c.bytes + tiling.micro);
        rig.write(surface, pattern);
        const gpu::SurfaceView view = mapper.map({.address = surface.memory.gpuAddress() + level.offset,
                                                  .elementBytes = c.bytes,
                                                  .pitch = level.pitch,
                                                  .width = kWidth,
                                                  .height = kHeight,
                                                  .tilingWord = level.tiling.packed()},
                                                 "a surface");
        ASSERT_TRUE(view);
        for (uint32_t y = 0; y < kHeight; ++y)
          for (uint32_t x = 0; x < kWidth; ++x)
            ASSERT_EQ(std::memcmp(view.at(view.term(x, y, 0)), &pattern[(y * kWidth + x) * c.bytes], c.bytes), 0)
                << x << ", " << y;
      }
    }
    EXPECT_EQ(rig.faults.count(), 0u);
  }
}

/// A view's reach, which decides whether a surface lies in GPU memory, is where its highest element ends: found from
/// the layout, it equals the end of the highest element over the whole level, also for a level narrower and shorter
/// than its pitch and padded height. The runs in which the back end and the sampler take a row's elements to follow
/// each other hold at every element too, and one-sample tiled levels have runs of more than one element; the rows of
/// a linear level are whole, and the view's own address function places every element where the chip does.
TEST(VornSurfaces, AViewReachesTheEndOfItsHighestElementAndItsRunsHold) {
  struct Size {
    uint32_t width, height, usedWidth, usedHeight;
  };
  constexpr Size kSizes[] = {{45, 70, 45, 70}, {300, 17, 287, 12}, {64, 64, 1, 1}, {129, 129, 129, 129}};
  constexpr hw::TileModeWord kTilings[] = {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {1, 0, 0}, {1, 1, 0}, {1, 2, 0}};
  DrawRig rig({.family = 4, .revision = 0});
  gpu::vorn::SurfaceMapper mapper(rig.gpu);
  for (const FormatCase& c : kFormats) {
    for (const hw::TileModeWord tiling : kTilings) {
      for (const Size& size : kSizes) {
        const hw::SurfaceDescription surface =
            rig.makeSurface({.format = c.format, .width = size.width, .height = size.height, .tiling = tiling});
        const hw::SurfaceLevelRecord& level = surface.levels[0];
        SCOPED_TRACE(::testing::Message() << c.bytes << " bytes, tiling 0x" << std::hex << level.tiling.packed()
                                          << std::dec << ", " << size.usedWidth << " x " << size.usedHeight);
        const gpu::SurfaceView view = mapper.map({.address = surface.memory.gpuAddress() + level.offset,
                                                  .elementBytes = c.bytes,
                                                  .pitch = level.pitch,
                                                  .width = size.usedWidth,
                                                  .height = size.usedHeight,
                                                  .tilingWord = level.tiling.packed()},
                                                 "a surface");
        ASSERT_TRUE(view);
        const uint32_t run = view.hashed->runWidth;
        EXPECT_EQ(std::popcount(run), 1);
        EXPECT_GT(run, 1u);
        uint64_t highest = 0;
        unsigned broken = 0, brokenRows = 0, misplaced = 0;
        if (tiling.macro == 0 && tiling.micro == 0) {
          EXPECT_TRUE(view.hashed->wholeRows);
        }
        for (uint32_t y = 0; y < size.usedHeight; ++y) {
          for (uint32_t x = 0; x < size.usedWidth; ++x) {
            const auto address = [&](uint32_t at) {
              return vek::vorn::TiledElementAddress({.x = at,
                                                     .y = y,
                                                     .elementBytes = c.bytes,
                                                     .pitch = level.pitch,
                                                     .tilingWord = level.tiling.packed()});
            };
            highest = std::max(highest, address(x) + c.bytes);
            const uint32_t start = x / run * run;
            broken += address(x) != address(start) + uint64_t{x - start} * c.bytes;
            brokenRows += view.hashed->wholeRows && address(x) != address(0) + uint64_t{x} * c.bytes;
            misplaced += view.hashed->offset(x, y, 0) != address(x);
          }
        }
        EXPECT_EQ(view.hashed->reach, highest);
        EXPECT_EQ(broken, 0u) << "in runs of " << run;
        EXPECT_EQ(brokenRows, 0u);
        EXPECT_EQ(misplaced, 0u);
      }
    }
  }
}

/// 5000 bytes between odd addresses: two groups, the first of four rows of 1024 bytes.
TEST(VornCopies, MemoryCopiesMoveEveryByteAndNoMore) {
  DrawRig rig({.family = 0, .revision = 0});
  constexpr uint32_t kBytes = 5000;
  hw::SurfaceAddressRef from = rig.upload(Pattern(kBytes + 0x200, 3));
  hw::SurfaceAddressRef to = rig.allocate(kBytes + 0x400);
  from.offset = 0x123;
  to.offset = 0x2F5;
  rig.layer.surface.copyMemoryCp(rig.context, kBytes, from, to);
  rig.submit();
  EXPECT_EQ(rig.faults.count(), 0u);
  const std::byte* source = rig.cpu(from);  // At the offsets.
  const std::byte* destination = rig.cpu(to);
  EXPECT_EQ(std::memcmp(source, destination, kBytes), 0);
  EXPECT_EQ(destination[-1], std::byte{0});
  EXPECT_EQ(destination[kBytes], std::byte{0});
}

/// Each pipe stores its count in a result of its own; one pipe does all the work and the others store 0 over the
/// "unwritten" mark, so the sum is the count with one pipe and with four. Family 11's pipe mask names more pipes
/// than its class, which picks them with a select of its own.
TEST(VornQueries, OcclusionCountsAddUpOverEveryPipe) {
  constexpr uint32_t kPipeConfig = 0x1006, kPipeMask = 0x1049;
  const struct {
    ChipFamily family;
    std::vector<std::pair<uint32_t, uint32_t>> answers;
  } kCases[] = {{0, {}}, {4, {{kPipeConfig, 0xE}}}, {11, {{kPipeConfig, 0xC}, {kPipeMask, 0xF}}}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "family " << c.family << ", " << c.answers.size() << " answers");
    DrawRig rig({.family = c.family, .revision = 0, .registerAnswers = c.answers});
    const hw::MemoryNeed need = rig.layer.query.getQueryMemorySize(rig.context, 2);
    hw::LayerOcclusionQuery query;
    query.memory.gpu = rig.allocate(need.size, need.alignment);
    query.memory.cpu = rig.cpu(query.memory.gpu);
    for (const uint32_t passed : {100u, 7u}) {
      rig.layer.query.beginOcclusionQuery(rig.context, query, 1, {});
      rig.submit();
      rig.gpu.counters().samplesPassed += passed;  // What the draws inside the query would have passed.
      rig.layer.query.endOcclusionQuery(rig.context, query, {});
      rig.submit();
      EXPECT_EQ(rig.layer.query.getOcclusionResult(rig.context, query, 1), passed);
    }
    EXPECT_EQ(need.size / 32, c.answers.empty() ? 1u : 4u);
    EXPECT_EQ(rig.faults.count(), 0u);
  }
}

}  // namespace
}  // namespace vek::test
