// Flat textures of one filter are sampled on a road chosen once per request; it must give the bits that the general
// road gives, for every wrap that it takes, for coordinates far outside the texture, and in either addressing form.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <tuple>

#include "gpu/pipeline/sampler.h"

namespace vek::gpu {
namespace {

/// A texture of four unsigned normalised bytes to a texel: row-major, or hashed with pairs of texels in each row
/// that lie together and the pairs of a row in the other order.
struct TestTexture {
  TestTexture(int width, int height, bool hashed, std::mt19937& random) {
    const auto pairs = static_cast<uint32_t>(width + 1) / 2;
    bytes.resize(8 * pairs * height);
    for (std::byte& byte : bytes) byte = static_cast<std::byte>(random());
    texture.codec = ElementCodec(yolt::DataFormat::X8Y8Z8W8, Numeric::Unorm);
    texture.levels[0].size = {width, height, 1};
    if (hashed) {
      auto layout = std::make_shared<HashedAddresses>();
      layout->offset = [pairs](uint32_t x, uint32_t y, uint32_t) -> uint64_t {
        return 4 * ((y * pairs + pairs - 1 - x / 2) * 2 + x % 2);
      };
      layout->runWidth = 2;
      layout->elementBytes = 4;
      layout->reach = bytes.size();
      texture.levels[0].surface = {bytes.data(), nullptr, layout};
    } else {
      auto tables = std::make_shared<AddressTables>();
      for (int x = 0; x < width; ++x) tables->xs.push_back({static_cast<uint32_t>(4 * x), 0});
      for (int y = 0; y < height; ++y) tables->ys.push_back({8 * pairs * y, 0});
      tables->slices = {{}};
      tables->samples = {{}};
      tables->groupMask = ~0u;
      tables->reach = bytes.size();
      texture.levels[0].surface = {bytes.data(), tables, nullptr};
    }
    // Never read: the general road below is held to level 0.
    texture.levels[1] = texture.levels[0];
  }

  std::vector<std::byte> bytes;
  Texture texture;
};

TEST(FlatSampling, GivesTheBitsOfTheGeneralRoad) {
  using yolt::Wrap;
  constexpr Wrap kWraps[] = {Wrap::Repeat, Wrap::Mirror, Wrap::ClampToEdge};
  constexpr std::array<uint8_t, 4> kSelects[] = {{0, 1, 2, 3}, {2, 1, 0, 5}};
  constexpr std::array<int8_t, 3> kOffsets[] = {{0, 0, 0}, {3, -2, 0}};
  constexpr float kFar[] = {1e9f, -1e9f, INFINITY, -INFINITY, NAN, -0.0f, 0.5f, 1.0f};
  std::mt19937 random(5);
  for (const auto& [width, height, hashed] : {std::tuple{8, 4, false}, {5, 3, false}, {5, 3, true}, {8, 4, true}}) {
    TestTexture flat(width, height, hashed, random);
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
                  << width << " x " << height << (hashed ? " hashed" : "") << ", wraps " << ToUnderlying(s) << " "
                  << ToUnderlying(t) << (linear ? " linear" : " nearest") << ", lane " << lane << " at "
                  << coordinates[0][lane] << ", " << coordinates[1][lane];
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace vek::gpu
