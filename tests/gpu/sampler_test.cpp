// Flat textures of one filter are sampled on a road chosen once per request; it must give the bits that the general
// road gives, for every wrap that it takes and for coordinates far outside the texture.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

#include "gpu/pipeline/sampler.h"

namespace vek::gpu {
namespace {

/// A row-major texture of four unsigned normalised bytes to a texel.
struct TestTexture {
  TestTexture(int width, int height, std::mt19937& random) : bytes(4 * width * height) {
    for (std::byte& byte : bytes) byte = static_cast<std::byte>(random());
    auto tables = std::make_shared<AddressTables>();
    for (int x = 0; x < width; ++x) tables->xs.push_back({static_cast<uint32_t>(4 * x), 0});
    for (int y = 0; y < height; ++y) tables->ys.push_back({static_cast<uint32_t>(4 * width * y), 0});
    tables->slices = {{}};
    tables->samples = {{}};
    tables->groupMask = ~0u;
    tables->reach = bytes.size();
    texture.codec = ElementCodec(yolt::DataFormat::X8Y8Z8W8, Numeric::Unorm);
    texture.levels[0] = {{bytes.data(), tables, nullptr}, {width, height, 1}};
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
  for (const auto& [width, height] : {std::pair{8, 4}, std::pair{5, 3}}) {
    TestTexture flat(width, height, random);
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
                  << width << " x " << height << ", wraps " << ToUnderlying(s) << " " << ToUnderlying(t)
                  << (linear ? " linear" : " nearest") << ", lane " << lane << " at " << coordinates[0][lane] << ", "
                  << coordinates[1][lane];
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace vek::gpu
