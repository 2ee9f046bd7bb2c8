// Flat textures of one filter are sampled on a road chosen once per request, a quad at a time; it must give the bits
// that the general road gives, for every wrap that it takes, for coordinates far outside the texture, in each
// addressing form, and for formats that it decodes four elements at once or one by one.

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <bit>
#include <cmath>
#include <random>
#include <tuple>

#include "gpu/pipeline/sampler.h"

namespace vek::gpu {
namespace {

enum class Layout { Rows, Channels, Hashed };

/// A texture of random elements: row-major; in two memory channels that take turns every 32 bytes, odd rows
/// starting in the second; or hashed, with pairs of texels in each row that lie together and the pairs of a row in the
/// other order.
struct TestTexture {
  TestTexture(int width, int height, Layout layout, yolt::DataFormat format, std::mt19937& random) {
    texture.codec = ElementCodec(format, Numeric::Unorm);
    texture.levels[0].size = {width, height, 1};
    const uint32_t element = texture.codec.bytes();
    const auto pairs = static_cast<uint32_t>(width + 1) / 2;
    const uint32_t pitch = 2 * element * pairs;
    bytes.resize(pitch * height * (layout == Layout::Channels ? 2 : 1));
    for (std::byte& byte : bytes) byte = static_cast<std::byte>(random());
    if (layout == Layout::Hashed) {
      auto hashed = std::make_shared<HashedAddresses>();
      hashed->offset = [pairs, element](uint32_t x, uint32_t y, uint32_t) -> uint64_t {
        return element * ((y * pairs + pairs - 1 - x / 2) * 2 + x % 2);
      };
      hashed->runWidth = 2;
      hashed->elementBytes = element;
      hashed->reach = bytes.size();
      texture.levels[0].surface = {bytes.data(), nullptr, hashed};
    } else {
      const bool channels = layout == Layout::Channels;
      auto tables = std::make_shared<AddressTables>();
      for (int x = 0; x < width; ++x) tables->xs.push_back({element * x, 0});
      for (int y = 0; y < height; ++y) tables->ys.push_back({pitch * y, channels ? y % 2 * 32u : 0});
      tables->slices = {{}};
      tables->samples = {{}};
      tables->groupMask = channels ? 31 : ~0u;
      tables->channelShift = channels ? 1 : 0;
      tables->reach = bytes.size();
      texture.levels[0].surface = {bytes.data(), tables, nullptr};
    }
    // Never read: the general road below is held to level 0.
    texture.levels[1] = texture.levels[0];
  }

  std::vector<std::byte> bytes;
  Texture texture;
};

/// Each format with each level.
template <size_t kFormats, size_t kLevels>
auto Combined(const yolt::DataFormat (&formats)[kFormats], const std::tuple<int, int, Layout> (&levels)[kLevels]) {
  std::vector<std::tuple<yolt::DataFormat, int, int, Layout>> cases;
  for (const yolt::DataFormat format : formats) {
    for (const auto& [width, height, layout] : levels) cases.emplace_back(format, width, height, layout);
  }
  return cases;
}

TEST(FlatSampling, GivesTheBitsOfTheGeneralRoad) {
  using yolt::Wrap;
  constexpr Wrap kWraps[] = {Wrap::Repeat, Wrap::Mirror, Wrap::ClampToEdge};
  constexpr std::array<uint8_t, 4> kSelects[] = {{0, 1, 2, 3}, {2, 1, 0, 5}};
  constexpr std::array<int8_t, 3> kOffsets[] = {{0, 0, 0}, {3, -2, 0}};
  constexpr float kFar[] = {1e9f, -1e9f, INFINITY, -INFINITY, NAN, -0.0f, 0.5f, 1.0f};
  std::mt19937 random(5);
  // Four bytes and packed integers decode a quad at a time; the others lane by lane, half and full floats with
  // infinities and NaNs.
  constexpr yolt::DataFormat kFormats[] = {yolt::DataFormat::X8Y8Z8W8,    yolt::DataFormat::X5Y6Z5,
                                           yolt::DataFormat::X8Y24,       yolt::DataFormat::X8,
                                           yolt::DataFormat::X16Y16Float, yolt::DataFormat::X32Y32Z32W32Float};
  constexpr std::tuple<int, int, Layout> kLevels[] = {{8, 4, Layout::Rows},     {5, 3, Layout::Rows},
                                                      {5, 3, Layout::Hashed},   {8, 4, Layout::Hashed},
                                                      {8, 4, Layout::Channels}, {5, 3, Layout::Channels}};
  for (const auto& [format, width, height, layout] : Combined(kFormats, kLevels)) {
    TestTexture flat(width, height, layout, format, random);
    for (const Wrap s : kWraps) {
      for (const Wrap t : kWraps) {
        for (const bool linear : {false, true}) {
          std::array<LaneRow, 2> coordinates;
          for (unsigned lane = 0; lane < kLaneCount; ++lane) {
            for (LaneRow& axis : coordinates)
              axis[lane] = lane % 8 == 7 ? kFar[random() % std::size(kFar)]
                                         : std::uniform_real_distribution<float>(-3, 3)(random);
          }
          const auto& selects = kSelects[random() % 2];
          TextureRequest request{.op = TextureOp::SampleLevelZero,
                                 .coordinates = {&coordinates[0], &coordinates[1], &coordinates[0], &coordinates[1]},
                                 .normalized = {true, true, true, true},
                                 .offsets = kOffsets[random() % 2],
                                 .laneCount = kLaneCount,
                                 .lanes = (uint64_t{random()} << 32 | random()) | 1};
          SamplerState sampler{.wraps = {s, t, Wrap::Repeat}, .magnifiesLinearly = linear, .minifiesLinearly = linear};
          Texture texture = flat.texture;
          texture.selects = selects;
          LaneVector byFlatRoad{}, byGeneralRoad{};
          SampleTexture(texture, sampler, request, byFlatRoad);
          // A second level, held off by the level limits, takes the request off the flat road.
          texture.lastLevel = 1;
          sampler.mipFilter = yolt::MipFilter::Point;
          SampleTexture(texture, sampler, request, byGeneralRoad);
          for (unsigned lane : SetBits(request.lanes)) {
            for (int c = 0; c < 4; ++c) {
              ASSERT_EQ(std::bit_cast<uint32_t>(byFlatRoad[c][lane]), std::bit_cast<uint32_t>(byGeneralRoad[c][lane]))
                  << "format " << unsigned{ToUnderlying(format)} << ", " << width << " x " << height << " in layout "
                  << ToUnderlying(layout) << ", wraps " << ToUnderlying(s) << " " << ToUnderlying(t)
                  << (linear ? " linear" : " nearest") << ", lane " << lane << " at " << coordinates[0][lane] << ", "
                  << coordinates[1][lane];
            }
          }
        }
      }
    }
  }
}

// The quad road makes its addresses in 32 bits, so a level whose elements lie further than 4 GB from its base must be
// sampled where the whole address is made: rows 2 and 3 here would otherwise read rows 0 and 1.
TEST(FlatSampling, ReadsTexelsBeyondFourGigabytesOfTheLevel) {
  using yolt::Wrap;
  constexpr uint64_t kFar = uint64_t{1} << 32;
  constexpr int kSide = 4;
  constexpr uint32_t kRowBytes = 4 * kSide;
  // Reserved and not committed: only the two pages that hold the rows are touched.
  const size_t reserved = kFar + 4096;
  void* const memory =
      mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  const struct Unmap {
    void* at;
    size_t size;
    ~Unmap() { munmap(at, size); }
  } unmap{memory, reserved};
  auto* const base = static_cast<std::byte*>(memory);

  // Two channels that take turns every 32 bytes: an offset of 2 GB in one channel is 4 GB of memory.
  auto tables = std::make_shared<AddressTables>();
  for (uint32_t x = 0; x < kSide; ++x) tables->xs.push_back({4 * x, 0});
  for (uint32_t y = 0; y < kSide; ++y)
    tables->ys.push_back({y < 2 ? kRowBytes * y : uint32_t{1} << 31 | kRowBytes * (y - 2), 0});
  tables->slices = {{}};
  tables->samples = {{}};
  tables->groupMask = 31;
  tables->channelShift = 1;
  tables->reach = kFar + 2 * kRowBytes;
  const auto component = [](int x, int y, int c) { return static_cast<uint8_t>(37 * (4 * (4 * y + x) + c) + 11); };
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      std::byte* const element = base + (y < 2 ? 0 : kFar) + kRowBytes * (y % 2) + 4 * x;
      for (int c = 0; c < 4; ++c) element[c] = static_cast<std::byte>(component(x, y, c));
    }
  }
  Texture texture;
  texture.codec = ElementCodec(yolt::DataFormat::X8Y8Z8W8, Numeric::Unorm);
  texture.levels[0].size = {kSide, kSide, 1};
  texture.levels[0].surface = {base, tables, nullptr};
  texture.selects = {0, 1, 2, 3};

  // Lane 4 * y + x samples the centre of texel (x, y).
  std::array<LaneRow, 2> coordinates{};
  for (int lane = 0; lane < kSide * kSide; ++lane) {
    coordinates[0][lane] = (lane % kSide + 0.5f) / kSide;
    coordinates[1][lane] = (lane / kSide + 0.5f) / kSide;
  }
  const TextureRequest request{.op = TextureOp::SampleLevelZero,
                               .coordinates = {&coordinates[0], &coordinates[1], &coordinates[0], &coordinates[1]},
                               .normalized = {true, true, true, true},
                               .laneCount = kLaneCount,
                               .lanes = 0xFFFF};
  for (const bool linear : {false, true}) {
    const SamplerState sampler{.wraps = {Wrap::ClampToEdge, Wrap::ClampToEdge, Wrap::Repeat},
                               .magnifiesLinearly = linear,
                               .minifiesLinearly = linear};
    LaneVector result{};
    SampleTexture(texture, sampler, request, result);
    for (int lane = 0; lane < kSide * kSide; ++lane) {
      for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(result[c][lane], component(lane % kSide, lane / kSide, c) / 255.0f)
            << "texel " << lane % kSide << ", " << lane / kSide << " component " << c
            << (linear ? " linear" : " nearest");
      }
    }
  }
}

}  // namespace
}  // namespace vek::gpu
