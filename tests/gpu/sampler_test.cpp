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

/// A texture of random elements, with `levels` levels each half the size of the one before: row-major; in two memory
/// channels that take turns every 32 bytes, odd rows starting in the second; or hashed, with pairs of texels in each
/// row that lie together and the pairs of a row in the other order.
struct TestTexture {
  TestTexture(int width, int height, Layout layout, yolt::DataFormat format, std::mt19937& random, int levels = 1)
      : bytes(levels) {
    texture.codec = ElementCodec(format, Numeric::Unorm);
    texture.lastLevel = levels - 1;
    for (int level = 0; level < levels; ++level) {
      const int across = std::max(width >> level, 1), down = std::max(height >> level, 1);
      texture.levels[level] = {Level(across, down, layout, bytes[level], random), {across, down, 1}};
    }
  }

  SurfaceView Level(int width, int height, Layout layout, std::vector<std::byte>& memory, std::mt19937& random) const {
    const uint32_t element = texture.codec.bytes();
    const auto pairs = static_cast<uint32_t>(width + 1) / 2;
    const uint32_t pitch = 2 * element * pairs;
    const auto randomBytes = [&](size_t size) {
      memory.resize(size);
      for (std::byte& byte : memory) byte = static_cast<std::byte>(random());
    };
    if (layout == Layout::Hashed) {
      randomBytes(pitch * height);
      auto hashed = std::make_shared<HashedAddresses>();
      hashed->offset = [pairs, element](uint32_t x, uint32_t y, uint32_t) -> uint64_t {
        return element * ((y * pairs + pairs - 1 - x / 2) * 2 + x % 2);
      };
      hashed->runWidth = 2;
      hashed->elementBytes = element;
      hashed->reach = memory.size();
      return {memory.data(), nullptr, hashed};
    }
    const bool channels = layout == Layout::Channels;
    auto tables = std::make_shared<AddressTables>();
    for (int x = 0; x < width; ++x) tables->xs.push_back({element * x, 0});
    for (int y = 0; y < height; ++y) tables->ys.push_back({pitch * y, channels ? y % 2 * 32u : 0});
    tables->slices = {{}};
    tables->samples = {{}};
    tables->groupMask = channels ? 31 : ~0u;
    tables->channelShift = channels ? 1 : 0;
    for (const AddressTerm& row : tables->ys)
      tables->reach = std::max<uint64_t>(tables->reach, tables->address(row + tables->xs.back()) + element);
    randomBytes(tables->reach);
    return {memory.data(), tables, nullptr};
  }

  std::vector<std::vector<std::byte>> bytes;
  Texture texture;
};

/// A value's bits, every NaN as one: which of two NaNs an operation passes on is the compiler's to choose, as it may
/// swap the operands of an addition or a product.
uint32_t Bits(float value) { return std::isnan(value) ? 0x7FC00000 : std::bit_cast<uint32_t>(value); }

/// Samples lane by lane: a request whose lanes each bring gradients of their own, which are those of their quads.
LaneVector SampleLaneByLane(const Texture& texture, const SamplerState& sampler, TextureRequest request) {
  LaneVector gradients[2]{};
  const LaneRow noLevel{};
  for (unsigned lane = 0; lane < kLaneCount; ++lane) {
    const unsigned corner = lane & ~3u;
    for (unsigned direction = 0; direction < 2; ++direction) {
      for (int axis = 0; axis < 2; ++axis) {
        const LaneRow& coordinates = *request.coordinates[axis];
        gradients[direction][axis][lane] = coordinates[corner + 1 + direction] - coordinates[corner];
      }
    }
  }
  if (request.op == TextureOp::Sample) {
    request.op = TextureOp::SampleGradients;
    request.gradientX = &gradients[0];
    request.gradientY = &gradients[1];
  } else {
    // A level given as 0 adds nothing to the bias, like no level.
    EXPECT_EQ(request.op, TextureOp::SampleLevelZero);
    request.op = TextureOp::SampleLevel;
    request.coordinates[3] = &noLevel;
  }
  LaneVector result{};
  SampleTexture(texture, sampler, request, result);
  return result;
}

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
          LaneVector byFlatRoad{};
          SampleTexture(texture, sampler, request, byFlatRoad);
          // A second level, held off by the level limits, takes the request off the flat road.
          texture.lastLevel = 1;
          texture.levels[1] = texture.levels[0];
          sampler.mipFilter = yolt::MipFilter::Point;
          const LaneVector byGeneralRoad = SampleLaneByLane(texture, sampler, request);
          for (unsigned lane : SetBits(request.lanes)) {
            for (int c = 0; c < 4; ++c) {
              ASSERT_EQ(Bits(byFlatRoad[c][lane]), Bits(byGeneralRoad[c][lane]))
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

// The quad roads make their addresses in 32 bits, so a level whose elements lie further than 4 GB from its base must be
// sampled where the whole address is made: here the top rows of one texture, and the second level of another, lie
// beyond 4 GB, and would otherwise read the first bytes of the memory.
TEST(FlatSampling, ReadsTexelsBeyondFourGigabytesOfTheLevel) {
  using yolt::Wrap;
  constexpr uint64_t kFar = uint64_t{1} << 32;
  constexpr int kSide = 4;
  // Reserved and not committed: only the pages that hold the levels are touched.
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

  // A level of four-byte elements whose rows start `first` bytes into the channel. Two channels take turns every 32
  // bytes, so an offset of 2 GB in one is 4 GB of memory.
  const auto component = [](int key, int x, int y, int c) {
    return static_cast<uint8_t>(37 * (key + 4 * (4 * y + x) + c) + 11);
  };
  const auto level = [&](int side, uint32_t first, int key) {
    auto tables = std::make_shared<AddressTables>();
    for (int i = 0; i < side; ++i) {
      tables->xs.push_back({4u * i, 0});
      tables->ys.push_back({first + 4u * side * i, 0});
    }
    tables->slices = {{}};
    tables->samples = {{}};
    tables->groupMask = 31;
    tables->channelShift = 1;
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        const size_t at = tables->address(tables->xs[x] + tables->ys[y]);
        for (int c = 0; c < 4; ++c) base[at + c] = static_cast<std::byte>(component(key, x, y, c));
        tables->reach = std::max<uint64_t>(tables->reach, at + 4);
      }
    }
    return TextureLevel{{base, tables, nullptr}, {side, side, 1}};
  };
  Texture across;  // Rows 0 and 1 below 4 GB, rows 2 and 3 above.
  across.levels[0] = level(kSide, (uint32_t{1} << 31) - 32, 0);
  Texture beyond;  // The first level near the base, the second above 4 GB.
  beyond.levels[0] = level(kSide, 256, 64);
  beyond.levels[1] = level(kSide / 2, (uint32_t{1} << 31) + 256, 128);
  beyond.lastLevel = 1;
  for (Texture* texture : {&across, &beyond}) {
    texture->codec = ElementCodec(yolt::DataFormat::X8Y8Z8W8, Numeric::Unorm);
    texture->selects = {0, 1, 2, 3};
  }

  // Lane 4 * y + x samples the centre of texel (x, y) of the first level.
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
  struct Case {
    const char* name;
    const Texture& texture;
    bool linear;
    int key, shift;  ///< What the sampled level holds, and how much smaller it is than the first.
  };
  const Case kCases[] = {{"across, nearest", across, false, 0, 0},
                         {"across, linear", across, true, 0, 0},
                         {"second level beyond", beyond, false, 128, 1}};
  for (const Case& c : kCases) {
    // The second texture is minified by a bias of one level onto its second level.
    const bool mipmapped = c.shift != 0;
    const SamplerState sampler{.wraps = {Wrap::ClampToEdge, Wrap::ClampToEdge, Wrap::Repeat},
                               .magnifiesLinearly = c.linear,
                               .minifiesLinearly = c.linear,
                               .mipFilter = mipmapped ? yolt::MipFilter::Point : yolt::MipFilter::None,
                               .maxLod = 16,
                               .lodBias = mipmapped ? 1.0f : 0.0f};
    LaneVector result{};
    SampleTexture(c.texture, sampler, request, result);
    for (int lane = 0; lane < kSide * kSide; ++lane) {
      const int x = lane % kSide >> c.shift, y = lane / kSide >> c.shift;
      for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(result[k][lane], component(c.key, x, y, k) / 255.0f)
            << c.name << ": texel " << x << ", " << y << " component " << k;
      }
    }
  }
}

// Quads whose lanes share a level of detail choose their levels and filters a quad at a time; each lane must get
// what it gets alone, from the magnified edge to past the coarsest level, with the limits and the bias.
TEST(QuadSampling, MipmappedQuadsGiveTheBitsOfEachLaneAlone) {
  using yolt::MipFilter;
  using yolt::Wrap;
  struct Case {
    MipFilter mipFilter;
    bool magnifiesLinearly, minifiesLinearly;
    float minLod, maxLod, lodBias;
    unsigned baseLevel;
  };
  constexpr Case kCases[] = {
      {MipFilter::Linear, true, true, 0, 16, 0, 0},     {MipFilter::Linear, false, true, 0, 16, 0.3f, 0},
      {MipFilter::Point, true, false, 0, 16, -0.5f, 0}, {MipFilter::Point, false, false, 1, 2.5f, 0, 0},
      {MipFilter::Linear, true, true, 1.5f, 16, 0, 1},  {MipFilter::None, false, true, 0, 16, 0, 0},
      {MipFilter::None, true, false, 0.5f, 16, 0, 0},
  };
  std::mt19937 random(9);
  for (const auto& [format, layout] : {std::pair{yolt::DataFormat::X8Y8Z8W8, Layout::Rows},
                                       {yolt::DataFormat::X8Y24, Layout::Channels},
                                       {yolt::DataFormat::X16Y16Float, Layout::Hashed}}) {
    const TestTexture mipmapped(16, 12, layout, format, random, 5);
    for (const Case& c : kCases) {
      for (const TextureOp op : {TextureOp::Sample, TextureOp::SampleLevelZero}) {
        // Each quad spans a step of its own, from a sixteenth of a texel to eight texels of the finest level.
        std::array<LaneRow, 2> coordinates;
        for (unsigned corner = 0; corner < kLaneCount; corner += 4) {
          const float step = std::ldexp(1.0f, static_cast<int>(random() % 8) - 4) / 16;
          const float s = std::uniform_real_distribution<float>(-2, 2)(random);
          const float t = std::uniform_real_distribution<float>(-2, 2)(random);
          for (unsigned i = 0; i < 4; ++i) {
            coordinates[0][corner + i] = s + step * static_cast<float>(i % 2);
            coordinates[1][corner + i] = t + step * static_cast<float>(i / 2) * (corner % 8 == 0 ? 1.0f : 0.5f);
          }
        }
        const TextureRequest request{
            .op = op,
            .coordinates = {&coordinates[0], &coordinates[1], &coordinates[0], &coordinates[1]},
            .normalized = {true, true, true, true},
            .offsets = {1, -1, 0},
            .laneCount = kLaneCount,
            .lanes = uint64_t{random()} << 32 | random()};
        const SamplerState sampler{.wraps = {Wrap::Repeat, Wrap::Mirror, Wrap::Repeat},
                                   .magnifiesLinearly = c.magnifiesLinearly,
                                   .minifiesLinearly = c.minifiesLinearly,
                                   .mipFilter = c.mipFilter,
                                   .minLod = c.minLod,
                                   .maxLod = c.maxLod,
                                   .lodBias = c.lodBias};
        Texture texture = mipmapped.texture;
        texture.baseLevel = c.baseLevel;
        texture.selects = {2, 1, 0, 3};
        LaneVector byQuads{};
        SampleTexture(texture, sampler, request, byQuads);
        const LaneVector byLanes = SampleLaneByLane(texture, sampler, request);
        for (unsigned lane : SetBits(request.lanes)) {
          for (int component = 0; component < 4; ++component) {
            ASSERT_EQ(Bits(byQuads[component][lane]), Bits(byLanes[component][lane]))
                << "format " << unsigned{ToUnderlying(format)} << ", case " << &c - kCases << ", op "
                << unsigned{ToUnderlying(op)} << ", lane " << lane << " at " << coordinates[0][lane] << ", "
                << coordinates[1][lane];
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace vek::gpu
