// The Vorn model's texture units: the layer's own entries lay textures out and write the unit registers, the texels
// go in through the layer's pixel access, and what the units sample is what the test computes from the texels.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>

#include "draw_rig.h"
#include "gpu/vorn/texture_unit_decode.h"
#include "hw/chip/vorn/formats.h"
#include "hw/chip/vorn/texture_words.h"
#include "hw/chip/vorn/vorn_packets.h"
#include "hw/vorn_pixel_loader.h"
#include "rig_checks.h"

namespace vek::test {
namespace {

namespace reg = vorn::reg;
using gpu::LaneVector;
using gpu::TextureOp;
using Bytes = std::vector<std::byte>;

constexpr ChipFamily kFamilies[] = {0, 4, 10};
constexpr float kTolerance = 1e-5f;

template <class... T>
Bytes BytesOf(T... values) {
  Bytes bytes;
  (
      [&](auto value) {
        const auto raw = std::bit_cast<std::array<std::byte, sizeof(value)>>(value);
        bytes.insert(bytes.end(), raw.begin(), raw.end());
      }(values),
      ...);
  return bytes;
}

Color Unorm8(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

std::string Show(const Color& c) {
  return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ", " +
         std::to_string(c[3]) + ")";
}

/// A unit's textures and samplers through the layer of one family, and the model's units over its registers.
class VornTextures : public testing::TestWithParam<ChipFamily> {
 protected:
  VornTextures() : rig_({.family = GetParam(), .revision = 0}), mapper_(rig_.gpu), units_(rig_.gpu, mapper_) {
    loaded_.memory = std::make_unique<gpu::vorn::PixelMemory>(vorn::PixelUnitClassOf(GetParam()));
    loaded_.registers = std::make_unique<gpu::vorn::RegisterFile>();
  }

  bool sampleable(SurfaceFormat format) const {
    return vorn::FormatRecordFor(GetParam(), format).has(format_caps::kSampledDirectly);
  }

  hw::SurfaceDescription texture(hw::SurfaceLayoutRequest request) { return rig_.makeSurface(request); }

  /// Writes each element of one level and slice, row by row, as `element` gives it.
  void fill(const hw::SurfaceDescription& surface, uint32_t level, uint32_t slice,
            const std::function<Bytes(uint32_t x, uint32_t y)>& element) {
    // A view counts the elements of its level: the blocks of a compressed format. The rig counts pixels, so only
    // level 0 of a compressed surface can be written.
    const hw::SurfaceDescription view = DrawRig::viewOf(surface, level, slice);
    Bytes bytes;
    for (uint32_t y = 0; y < view.height; ++y)
      for (uint32_t x = 0; x < view.width; ++x) {
        const Bytes one = element(x, y);
        bytes.insert(bytes.end(), one.begin(), one.end());
      }
    rig_.write(level == 0 && slice == 0 ? surface : view, bytes);
  }

  void bind(unsigned unit, const hw::SurfaceDescription& image, const hw::SamplerParameterBlock& sampler,
            std::array<uint8_t, 4> swizzle = {0, 1, 2, 3}) {
    const auto& record = records_.emplace_back(rig_.layer.texture.createTextureRecord());
    rig_.layer.texture.buildTextureFromSurface(rig_.context, image, *record);
    rig_.layer.texture.packSamplerWords(rig_.context, sampler, *record);
    bindings_[unit] = {.swizzle = swizzle, .record = record.get(), .lodBias = sampler.lodBias};
    mask_ |= 1u << unit;
  }

  /// Emits the bound units, hands their registers to the model's units and decodes them.
  testing::AssertionResult emit(uint32_t enabled = ~0u) {
    rig_.submit();
    rig_.layer.texture.emitUnitsByMask(rig_.context, hw::TextureStage::Pixel, mask_ & enabled, mask_, bindings_);
    const auto written = rig_.commands.written();
    if (auto fed = FeedPixelStream(Words(written.begin(), written.end()), loaded_); !fed) return fed;
    rig_.submit();
    return decode();
  }
  testing::AssertionResult decode() {
    if (units_.decode(*loaded_.registers, mask_)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << (rig_.faults.count() ? rig_.faults.messages().back() : "no fault");
  }
  uint32_t& registerOf(uint32_t first, unsigned unit) {
    return (*loaded_.registers)[reg::TextureRegister(first, unit)];
  }

  /// Each lane's coordinates; `Level` and `Bias` read their level or bias from w.
  std::vector<Color> sample(unsigned unit, TextureOp op, const std::vector<Color>& coordinates,
                            const std::vector<Color>& gradients = {}) {
    std::vector<Color> results;
    for (size_t first = 0; first < coordinates.size(); first += gpu::kLaneCount) {
      const auto count = static_cast<unsigned>(std::min<size_t>(gpu::kLaneCount, coordinates.size() - first));
      auto lanes = std::make_unique<std::array<LaneVector, 4>>();
      auto& [in, dx, dy, out] = *lanes;
      for (unsigned lane = 0; lane < count; ++lane)
        for (unsigned c = 0; c < 4; ++c) {
          in[c][lane] = coordinates[first + lane][c];
          if (!gradients.empty()) {
            dx[c][lane] = gradients[2 * (first + lane)][c];
            dy[c][lane] = gradients[2 * (first + lane) + 1][c];
          }
        }
      const gpu::TextureRequest request{.op = op,
                                        .resource = unit,
                                        .sampler = unit,
                                        .coordinates = {&in[0], &in[1], &in[2], &in[3]},
                                        .normalized = {true, true, true, true},
                                        .offsets = {},
                                        .gradientX = gradients.empty() ? nullptr : &dx,
                                        .gradientY = gradients.empty() ? nullptr : &dy,
                                        .laneCount = count,
                                        .lanes = gpu::FirstLanes(count)};
      EXPECT_TRUE(units_.sample(request, out));
      for (unsigned lane = 0; lane < count; ++lane)
        results.push_back({out[0][lane], out[1][lane], out[2][lane], out[3][lane]});
    }
    return results;
  }
  Color sampleOne(unsigned unit, TextureOp op, const Color& at) { return sample(unit, op, {at}).front(); }

  /// The four lanes of a quad whose neighbours are `step` apart in s and t.
  static std::vector<Color> Quad(float s, float t, float step) {
    return {{s, t, 0, 0}, {s + step, t, 0, 0}, {s, t + step, 0, 0}, {s + step, t + step, 0, 0}};
  }

  DrawRig rig_;
  gpu::vorn::SurfaceMapper mapper_;
  gpu::vorn::TextureUnits units_;
  LoadedPixelProgram loaded_;
  std::vector<std::unique_ptr<hw::TextureResourceRecord>> records_;
  std::array<hw::TextureBinding, 16> bindings_{};
  uint32_t mask_ = 0;
};

void ExpectColor(const Color& got, const Color& expected, float tolerance = kTolerance) {
  for (unsigned c = 0; c < 4; ++c)
    EXPECT_NEAR(got[c], expected[c], tolerance)
        << "component " << c << ": got " << Show(got) << ", expected " << Show(expected);
}

const hw::SamplerParameterBlock kPoint{.wrap = {hw::HwWrap::Repeat, hw::HwWrap::Repeat, hw::HwWrap::Repeat},
                                       .magFilter = hw::HwMagFilter::Nearest,
                                       .minFilter = hw::HwMinFilter::Nearest};

struct FormatCase {
  SurfaceFormat format;
  Bytes texel;  ///< A block for the compressed formats.
  Color expected;
  bool isSigned = false;
};

/// The channels of every kind of texel reach red, green, blue and alpha as the format names them.
TEST_P(VornTextures, EveryKindOfTexelGivesTheColorThatItsBitsMean) {
  const FormatCase kCases[] = {
      {SurfaceFormat::Luminance8, BytesOf(uint8_t{0x40}), Unorm8(0x40, 0x40, 0x40, 255)},
      {SurfaceFormat::Intensity8, BytesOf(uint8_t{0x40}), Unorm8(0x40, 0x40, 0x40, 0x40)},
      {SurfaceFormat::Alpha8, BytesOf(uint8_t{0x40}), Unorm8(0, 0, 0, 0x40)},
      {SurfaceFormat::Luminance8Alpha8, BytesOf(uint8_t{0x40}, uint8_t{0xC0}), Unorm8(0x40, 0x40, 0x40, 0xC0)},
      {SurfaceFormat::B5G6R5, BytesOf(uint16_t{0x7A53}), {15 / 31.0f, 18 / 63.0f, 19 / 31.0f, 1}},
      {SurfaceFormat::Bgra4, BytesOf(uint16_t{0x1234}), {2 / 15.0f, 3 / 15.0f, 4 / 15.0f, 1 / 15.0f}},
      {SurfaceFormat::Bgr5A1, BytesOf(uint16_t{0xA8C4}), {10 / 31.0f, 6 / 31.0f, 4 / 31.0f, 1}},
      {SurfaceFormat::Bgra8, BytesOf(uint32_t{0x40302010}), Unorm8(0x30, 0x20, 0x10, 0x40)},
      {SurfaceFormat::Rgba8, BytesOf(uint32_t{0x40302010}), Unorm8(0x10, 0x20, 0x30, 0x40)},
      {SurfaceFormat::Rgbx8, BytesOf(uint32_t{0x99302010}), Unorm8(0x10, 0x20, 0x30, 255)},
      {SurfaceFormat::Abgr8, BytesOf(uint32_t{0x10203040}), Unorm8(0x10, 0x20, 0x30, 0x40)},
      {SurfaceFormat::Rgb10A2,
       BytesOf(uint32_t{100 | 200u << 10 | 300u << 20 | 2u << 30}),
       {100 / 1023.0f, 200 / 1023.0f, 300 / 1023.0f, 2 / 3.0f}},
      {SurfaceFormat::Rgba16,
       BytesOf(uint16_t{1000}, uint16_t{2000}, uint16_t{3000}, uint16_t{4000}),
       {1000 / 65535.0f, 2000 / 65535.0f, 3000 / 65535.0f, 4000 / 65535.0f}},
      {SurfaceFormat::Rgba16F,
       BytesOf(uint16_t{0x3800}, uint16_t{0xC000}, uint16_t{0x3E00}, uint16_t{0x3400}),
       {0.5f, -2, 1.5f, 0.25f}},
      {SurfaceFormat::Rgba32F, BytesOf(0.25f, -1.5f, 3.0f, 100.0f), {0.25f, -1.5f, 3, 100}},
      {SurfaceFormat::Luminance32F, BytesOf(2.5f), {2.5f, 2.5f, 2.5f, 1}},
      {SurfaceFormat::Rg16, BytesOf(uint16_t{0x8000}, uint16_t{0x4000}), {0x8000 / 65535.0f, 0x4000 / 65535.0f, 0, 1}},
      {SurfaceFormat::SignedUv16,
       BytesOf(uint16_t{0x4000}, uint16_t{0xC000}),
       {0x4000 / 32767.0f, -0x4000 / 32767.0f, 0, 1},
       true},
      {SurfaceFormat::Depth16,
       BytesOf(uint16_t{0x8000}),
       {0x8000 / 65535.0f, 0x8000 / 65535.0f, 0x8000 / 65535.0f, 0x8000 / 65535.0f}},
      {SurfaceFormat::Depth24Stencil8,
       BytesOf(uint32_t{0x800000u << 8 | 0x33}),
       {0x800000 / 16777215.0f, 0x800000 / 16777215.0f, 0x800000 / 16777215.0f, 0x33 / 255.0f}},
      // One block of four by four texels: the first end colour is red, and every texel takes it.
      {SurfaceFormat::Dxt1, BytesOf(uint16_t{0xF800}, uint16_t{0x001F}, uint32_t{0}), {1, 0, 0, 1}},
      {SurfaceFormat::Dxt5,
       BytesOf(uint8_t{0x80}, uint8_t{0x20}, uint16_t{0}, uint32_t{0}, uint16_t{0xF800}, uint16_t{0x001F}, uint32_t{0}),
       {1, 0, 0, 0x80 / 255.0f}},
      {SurfaceFormat::Vek1N, BytesOf(uint8_t{0x60}, uint8_t{0x10}, uint16_t{0}, uint32_t{0}), {0x60 / 255.0f, 1, 1, 1}},
  };
  unsigned unit = 0;
  std::vector<std::pair<unsigned, const FormatCase*>> bound;
  const auto check = [&] {
    if (bound.empty()) return;
    ASSERT_TRUE(emit());
    for (const auto& [number, which] : bound) {
      SCOPED_TRACE(::testing::Message() << "format " << ToUnderlying(which->format));
      ExpectColor(sampleOne(number, TextureOp::Sample, {0.3f, 0.6f, 0, 0}), which->expected);
    }
    bound.clear();
  };
  for (const FormatCase& c : kCases) {
    if (!sampleable(c.format)) continue;
    hw::SurfaceDescription image = texture({.format = c.format, .width = 8, .height = 8});
    image.isSigned = c.isSigned;
    fill(image, 0, 0, [&](uint32_t, uint32_t) { return c.texel; });
    bind(unit % 16, image, kPoint);
    bound.emplace_back(unit++ % 16, &c);
    // Sixteen units at a time.
    if (unit % 16 == 0 || &c == &kCases[std::size(kCases) - 1]) check();
  }
  check();
  EXPECT_EQ(rig_.faults.count(), 0u);
}

/// Every texel of every level of an odd-sized chain, for elements of 1 to 16 bytes in the tiling that the layout
/// gives: levels lie where the layout entry put them, each halved upwards from the one above.
TEST_P(VornTextures, EveryLevelOfAChainIsReadWhereTheLayoutPutIt) {
  struct ChainCase {
    SurfaceFormat format;
    std::function<Bytes(uint32_t x, uint32_t y, uint32_t level)> texel;
    std::function<Color(uint32_t x, uint32_t y, uint32_t level)> color;
  };
  const auto mix = [](uint32_t x, uint32_t y, uint32_t level) { return (x * 7 + y * 13 + level * 50) & 255; };
  const ChainCase kCases[] = {
      {SurfaceFormat::Luminance8, [&](uint32_t x, uint32_t y, uint32_t l) { return BytesOf(uint8_t(mix(x, y, l))); },
       [&](uint32_t x, uint32_t y, uint32_t l) {
         const float v = mix(x, y, l) / 255.0f;
         return Color{v, v, v, 1};
       }},
      {SurfaceFormat::Luminance16,
       [&](uint32_t x, uint32_t y, uint32_t l) { return BytesOf(uint16_t(mix(x, y, l) * 256 + 1)); },
       [&](uint32_t x, uint32_t y, uint32_t l) {
         const float v = (mix(x, y, l) * 256 + 1) / 65535.0f;
         return Color{v, v, v, 1};
       }},
      {SurfaceFormat::Rgba8,
       [](uint32_t x, uint32_t y, uint32_t l) {
         return BytesOf(uint8_t(x), uint8_t(y), uint8_t(40 * l), uint8_t{255});
       },
       [](uint32_t x, uint32_t y, uint32_t l) { return Unorm8(x, y, 40 * l, 255); }},
      {SurfaceFormat::Rgba16F,
       [](uint32_t x, uint32_t y, uint32_t l) {
         // Small integers are exact halves: 0x3C00 is 1, and each step of 0x400 doubles.
         const auto half = [](uint32_t v) { return uint16_t(v == 0 ? 0 : 0x3C00 + 0x400 * std::bit_width(v) - 0x400); };
         return BytesOf(half(1u << (x % 8)), half(1u << (y % 8)), half(1u << l), uint16_t{0x3C00});
       },
       [](uint32_t x, uint32_t y, uint32_t l) {
         return Color{float(1u << (x % 8)), float(1u << (y % 8)), float(1u << l), 1};
       }},
      {SurfaceFormat::Rgba32F,
       [](uint32_t x, uint32_t y, uint32_t l) { return BytesOf(float(x), float(y), float(l), 0.5f); },
       [](uint32_t x, uint32_t y, uint32_t l) {
         return Color{float(x), float(y), float(l), 0.5f};
       }},
  };
  constexpr uint32_t kWidth = 37, kHeight = 21, kLevels = 6;
  for (const ChainCase& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "format " << ToUnderlying(c.format));
    const hw::SurfaceDescription image =
        texture({.format = c.format, .width = kWidth, .height = kHeight, .levelCount = kLevels});
    for (uint32_t level = 0; level < kLevels; ++level)
      fill(image, level, 0, [&](uint32_t x, uint32_t y) { return c.texel(x, y, level); });
    mask_ = 0;
    bind(0, image, {.magFilter = hw::HwMagFilter::Nearest, .minFilter = hw::HwMinFilter::NearestMipNearest});
    bind(1, image,
         {.magFilter = hw::HwMagFilter::Nearest, .minFilter = hw::HwMinFilter::NearestMipNearest, .baseLevel = 2});
    ASSERT_TRUE(emit());
    for (uint32_t level = 0; level < kLevels; ++level) {
      const uint32_t w = std::max(1u, kWidth >> level), h = std::max(1u, kHeight >> level);
      std::vector<Color> at;
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) at.push_back({(x + 0.5f) / w, (y + 0.5f) / h, 0, float(level)});
      const std::vector<Color> got = sample(0, TextureOp::SampleLevel, at);
      for (size_t i = 0; i < at.size(); ++i) {
        const uint32_t x = static_cast<uint32_t>(i % w), y = static_cast<uint32_t>(i / w);
        ExpectColor(got[i], c.color(x, y, level));
        if (HasFailure()) return ADD_FAILURE() << "level " << level << ", texel " << x << ", " << y;
      }
    }
    // From a base level of 2, level 0 of the request is level 2 of the chain.
    ExpectColor(sampleOne(1, TextureOp::SampleLevel, {0.5f / 9, 0.5f / 5, 0, 0}), c.color(0, 0, 2));
  }
  EXPECT_EQ(rig_.faults.count(), 0u);
}

/// A direction picks a face and a texel on it as the cube-map rules say, on every level; a volume's r picks a slice.
TEST_P(VornTextures, CubeFacesAndVolumeSlicesAreTheOnesTheCoordinatesName) {
  constexpr uint32_t kSide = 8;
  const hw::SurfaceDescription cube = texture({.format = SurfaceFormat::Rgba8,
                                               .shape = hw::SurfaceShape::Cube,
                                               .width = kSide,
                                               .height = kSide,
                                               .depth = 6,
                                               .levelCount = 2});
  for (uint32_t level = 0; level < 2; ++level)
    for (uint32_t face = 0; face < 6; ++face)
      fill(cube, level, face, [&](uint32_t x, uint32_t y) {
        return BytesOf(uint8_t(x), uint8_t(y), uint8_t(face * 10 + level), uint8_t{255});
      });
  const hw::SurfaceDescription volume = texture({.format = SurfaceFormat::Rgba8,
                                                 .shape = hw::SurfaceShape::Volume,
                                                 .width = 8,
                                                 .height = 4,
                                                 .depth = 4,
                                                 .levelCount = 2});
  for (uint32_t level = 0; level < 2; ++level)
    for (uint32_t slice = 0; slice < (4u >> level); ++slice)
      fill(volume, level, slice, [&](uint32_t x, uint32_t y) {
        return BytesOf(uint8_t(x), uint8_t(y), uint8_t(slice * 10 + level), uint8_t{255});
      });
  const hw::SamplerParameterBlock sampler{.magFilter = hw::HwMagFilter::Nearest,
                                          .minFilter = hw::HwMinFilter::NearestMipNearest};
  bind(0, cube, sampler);
  bind(1, volume, sampler);
  ASSERT_TRUE(emit());

  // s = (sc / |ma| + 1) / 2 and t likewise, with sc and tc by face: +x (-z, -y), -x (z, -y), +y (x, z), -y (x, -z),
  // +z (x, -y), -z (-x, -y). Each direction points at texel (6, 2) of an 8 x 8 face: s = 0.8, t = 0.3.
  struct Direction {
    Color direction;
    uint32_t face;
  };
  const Direction kDirections[] = {
      {{1, 0.4f, -0.6f, 0}, 0}, {{-1, 0.4f, 0.6f, 0}, 1}, {{0.6f, 1, -0.4f, 0}, 2},
      {{0.6f, -1, 0.4f, 0}, 3}, {{0.6f, 0.4f, 1, 0}, 4},  {{-0.6f, 0.4f, -1, 0}, 5},
  };
  for (const Direction& d : kDirections) {
    for (const float length : {1.0f, 3.0f}) {
      for (uint32_t level = 0; level < 2; ++level) {
        Color at = d.direction;
        for (unsigned c = 0; c < 3; ++c) at[c] *= length;
        at[3] = float(level);
        SCOPED_TRACE(::testing::Message() << "face " << d.face << ", level " << level);
        ExpectColor(sampleOne(0, TextureOp::SampleLevel, at), Unorm8(6 >> level, 2 >> level, d.face * 10 + level, 255));
      }
    }
  }
  // Gradients of the direction turn onto the face. On +x, ds = (dsc |ma| - sc d|ma|) / (2 ma^2) with sc = -z: a step
  // of z is half as much s at length 1, and a ninth of that at length 3; a step along x moves s by -sc / 2 per unit.
  // Towards (1, 0, -0.6), at s = 0.8 and t = 0.5, t does not move at all.
  struct Gradient {
    float length;
    Color step;
    uint32_t level;
  };
  constexpr Gradient kGradients[] = {{1, {0, 0, 0.5f, 0}, 1},   // 2 texels
                                     {1, {0, 0, 0.25f, 0}, 0},  // 1 texel
                                     {3, {0, 0, 0.5f, 0}, 0},   // 2/3 of a texel
                                     {1, {1.5f, 0, 0, 0}, 1}};  // 3.6 texels
  for (const Gradient& g : kGradients) {
    SCOPED_TRACE(::testing::Message() << "length " << g.length << ", step " << Show(g.step));
    const Color towards{g.length, 0, -0.6f * g.length, 0};
    const std::vector<Color> sampled =
        sample(0, TextureOp::SampleGradients, std::vector<Color>(4, towards), std::vector<Color>(8, g.step));
    ExpectColor(sampled.front(), Unorm8(6 >> g.level, 4 >> g.level, g.level, 255));
  }

  for (uint32_t slice = 0; slice < 4; ++slice)
    ExpectColor(sampleOne(1, TextureOp::SampleLevel, {0.7f, 0.3f, (slice + 0.5f) / 4, 0}),
                Unorm8(5, 1, slice * 10, 255));
  ExpectColor(sampleOne(1, TextureOp::SampleLevel, {0.7f, 0.3f, 0.8f, 1}), Unorm8(2, 0, 10 + 1, 255));
  EXPECT_EQ(rig_.faults.count(), 0u);
}

/// Wrap modes, filters and border colours by formula: a row of four texels whose red is 60 x, with a border of
/// pure red.
TEST_P(VornTextures, WrapsFiltersAndBordersMatchTheirFormulas) {
  const hw::SurfaceDescription image = texture({.format = SurfaceFormat::Rgba8, .width = 4, .height = 4});
  fill(image, 0, 0,
       [](uint32_t x, uint32_t y) { return BytesOf(uint8_t(60 * x), uint8_t(60 * y), uint8_t{0}, uint8_t{255}); });
  const Color border{1, 0, 0, 1};
  const auto texel = [](float x) { return Unorm8(static_cast<uint32_t>(60 * x), 60, 0, 255); };
  const auto mixed = [](const Color& a, const Color& b, float w) {
    Color m;
    for (unsigned c = 0; c < 4; ++c) m[c] = a[c] + (b[c] - a[c]) * w;
    return m;
  };
  struct WrapCase {
    hw::HwWrap wrap;
    bool linear;
    float s;
    Color expected;
  };
  const WrapCase kCases[] = {
      {hw::HwWrap::Repeat, false, 1.125f, texel(0)},
      {hw::HwWrap::MirroredRepeat, false, 1.125f, texel(3)},
      {hw::HwWrap::ClampToEdge, false, -0.5f, texel(0)},
      {hw::HwWrap::ClampToEdge, false, 1.5f, texel(3)},
      {hw::HwWrap::ClampToBorder, false, 1.5f, border},
      {hw::HwWrap::MirrorClampToEdge, false, -0.3f, texel(1)},
      // With both filters point sampling, clamping keeps to the edge texels.
      {hw::HwWrap::Clamp, false, 1.5f, texel(3)},
      {hw::HwWrap::ClampToEdge, true, 0.25f, mixed(texel(0), texel(1), 0.5f)},
      {hw::HwWrap::ClampToEdge, true, 0, texel(0)},
      {hw::HwWrap::Repeat, true, 0, mixed(texel(3), texel(0), 0.5f)},
      {hw::HwWrap::Clamp, true, 0, mixed(border, texel(0), 0.5f)},
      {hw::HwWrap::ClampToBorder, true, 1.0f + 1 / 8.0f, border},
  };
  for (unsigned i = 0; i < std::size(kCases); ++i) {
    const WrapCase& c = kCases[i];
    const hw::HwMagFilter filter = c.linear ? hw::HwMagFilter::Linear : hw::HwMagFilter::Nearest;
    bind(i, image,
         {.wrap = {c.wrap, hw::HwWrap::ClampToEdge, hw::HwWrap::ClampToEdge},
          .magFilter = filter,
          .minFilter = c.linear ? hw::HwMinFilter::Linear : hw::HwMinFilter::Nearest,
          .borderColor = {border[0], border[1], border[2], border[3]}});
  }
  ASSERT_TRUE(emit());
  for (unsigned i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(::testing::Message() << "case " << i);
    ExpectColor(sampleOne(i, TextureOp::Sample, {kCases[i].s, 1.5f / 4, 0, 0}), kCases[i].expected);
  }

  // The border colour is kept in the texel layout of each format.
  struct BorderCase {
    SurfaceFormat format;
    Color expected;
  };
  const auto u8 = [](float c) { return std::trunc(c * 255 + 0.5f) / 255; };
  const auto s8 = [](float c) { return std::trunc(c * 127 + 0.5f) / 127; };
  BorderCase kBorders[] = {
      {SurfaceFormat::Rgba8, {u8(0.2f), u8(0.4f), u8(0.6f), u8(0.8f)}},
      {SurfaceFormat::Bgra8, {u8(0.2f), u8(0.4f), u8(0.6f), u8(0.8f)}},
      {SurfaceFormat::Luminance8Alpha8, {u8(0.2f), u8(0.2f), u8(0.2f), u8(0.8f)}},
      {SurfaceFormat::Luminance8, {u8(0.2f), u8(0.2f), u8(0.2f), 1}},
      {SurfaceFormat::B5G6R5,
       {std::trunc(0.2f * 31 + 0.5f) / 31, std::trunc(0.4f * 63 + 0.5f) / 63, std::trunc(0.6f * 31 + 0.5f) / 31, 1}},
      {SurfaceFormat::Rgba16F, {s8(0.2f), s8(0.4f), s8(0.6f), s8(0.8f)}},
  };
  mask_ = 0;
  for (unsigned i = 0; i < std::size(kBorders); ++i) {
    // A format whose border the layer cannot convert has a border of 0.
    if (!vorn::FormatRecordFor(GetParam(), kBorders[i].format).has(format_caps::kBorderColor))
      kBorders[i].expected = {};
    const hw::SurfaceDescription small = texture({.format = kBorders[i].format, .width = 4, .height = 4});
    hw::SamplerParameterBlock sampler = kPoint;
    sampler.wrap[0] = hw::HwWrap::ClampToBorder;
    sampler.borderColor = {0.2f, 0.4f, 0.6f, 0.8f};
    bind(i, small, sampler);
  }
  ASSERT_TRUE(emit());
  for (unsigned i = 0; i < std::size(kBorders); ++i) {
    SCOPED_TRACE(::testing::Message() << "format " << ToUnderlying(kBorders[i].format));
    ExpectColor(sampleOne(i, TextureOp::Sample, {2, 0.5f, 0, 0}), kBorders[i].expected, 1e-3f);
  }

  // A gathering unit returns red of the four texels around the point.
  mask_ = 0;
  bind(0, image, {.magFilter = hw::HwMagFilter::Gather, .minFilter = hw::HwMinFilter::Gather});
  ASSERT_TRUE(emit());
  const Color gathered = sampleOne(0, TextureOp::Sample, {0.5f, 0.5f, 0, 0});
  std::array<float, 4> reds = gathered;
  std::ranges::sort(reds);
  ExpectColor(reds, {60 / 255.0f, 60 / 255.0f, 120 / 255.0f, 120 / 255.0f});
  EXPECT_EQ(rig_.faults.count(), 0u);
}

/// Each level of a 64 x 64 chain has a red of its own. A quad two texels apart is at level 1; each unit adds its
/// own bias, an instruction's bias or level comes on top, and the levels of the sampler bound the choice.
TEST_P(VornTextures, BiasesLevelsAndMipFiltersPickTheLevels) {
  constexpr uint32_t kLevels = 7;
  const hw::SurfaceDescription image =
      texture({.format = SurfaceFormat::Rgba8, .width = 64, .height = 64, .levelCount = kLevels});
  for (uint32_t level = 0; level < kLevels; ++level)
    fill(image, level, 0,
         [&](uint32_t, uint32_t) { return BytesOf(uint8_t(30 * level), uint8_t{0}, uint8_t{0}, uint8_t{255}); });
  const auto red = [](float level) { return 30 * level / 255; };
  const hw::SamplerParameterBlock nearest{.magFilter = hw::HwMagFilter::Nearest,
                                          .minFilter = hw::HwMinFilter::NearestMipNearest};
  hw::SamplerParameterBlock biased = nearest;
  biased.lodBias = 2;
  hw::SamplerParameterBlock bounded = nearest;
  bounded.baseLevel = 2;
  bounded.maxLevel = 3;
  hw::SamplerParameterBlock linearMips = nearest;
  linearMips.minFilter = hw::HwMinFilter::NearestMipLinear;
  hw::SamplerParameterBlock magnifyingLinearly = nearest;
  magnifyingLinearly.magFilter = hw::HwMagFilter::Linear;
  bind(0, image, nearest);
  bind(1, image, biased);
  bind(2, image, bounded);
  bind(3, image, linearMips);
  bind(4, image, magnifyingLinearly);
  ASSERT_TRUE(emit());

  const auto redAt = [&](unsigned unit, TextureOp op, float step, float w = 0) {
    std::vector<Color> quad = Quad(0.25f, 0.25f, step / 64);
    for (Color& lane : quad) lane[3] = w;
    return sample(unit, op, quad).front()[0];
  };
  EXPECT_NEAR(redAt(0, TextureOp::Sample, 2), red(1), kTolerance);
  EXPECT_NEAR(redAt(1, TextureOp::Sample, 2), red(3), kTolerance) << "the unit's own bias";
  EXPECT_NEAR(redAt(0, TextureOp::SampleBias, 2, 1), red(2), kTolerance);
  EXPECT_NEAR(redAt(1, TextureOp::SampleBias, 2, -3), red(0), kTolerance);
  EXPECT_NEAR(redAt(0, TextureOp::SampleLevel, 2, 4), red(4), kTolerance);
  EXPECT_NEAR(redAt(0, TextureOp::Sample, 1000), red(6), kTolerance) << "beyond the last level";
  EXPECT_NEAR(redAt(2, TextureOp::Sample, 2), red(2), kTolerance) << "below the base level";
  EXPECT_NEAR(redAt(2, TextureOp::Sample, 64), red(3), kTolerance) << "beyond the maximum level";
  EXPECT_NEAR(redAt(3, TextureOp::Sample, std::exp2(1.5f)), (red(1) + red(2)) / 2, 1e-3f) << "between two levels";
  EXPECT_NEAR(redAt(3, TextureOp::Sample, 8), red(3), kTolerance);

  // Gradients that the program gives pick the level as the quad's coordinates would.
  const std::vector<Color> given(8, Color{4.0f / 64, 0, 0, 0});
  EXPECT_NEAR(sample(0, TextureOp::SampleGradients, Quad(0.25f, 0.25f, 0), given).front()[0], red(2), kTolerance);

  // Magnified, a unit that minifies by point sampling filters linearly.
  EXPECT_NEAR(redAt(4, TextureOp::Sample, 0.25f), red(0), kTolerance);
  EXPECT_EQ(rig_.faults.count(), 0u);
}

/// A texture 3000 texels wide takes the width's twelfth bit from the pitch register.
TEST_P(VornTextures, TexturesWiderThan2048TexelsSampleEveryColumn) {
  if (GetParam() < 9 || GetParam() > 12) GTEST_SKIP() << "only families 9-12 have textures over 2048 texels";
  constexpr uint32_t kWidth = 3000;
  const auto value = [](uint32_t x) { return static_cast<uint8_t>((x ^ x >> 8) * 37); };
  const hw::SurfaceDescription image = texture({.format = SurfaceFormat::Luminance8, .width = kWidth, .height = 2});
  fill(image, 0, 0, [&](uint32_t x, uint32_t) { return BytesOf(value(x)); });
  bind(0, image, kPoint);
  ASSERT_TRUE(emit());
  EXPECT_TRUE(reg::texture_pitch::WidthHigh::get(registerOf(reg::kTexturePitch, 0)));
  for (const uint32_t x : {0u, 1u, 2047u, 2048u, 2049u, 2500u, 2999u}) {
    const float v = value(x) / 255.0f;
    ExpectColor(sampleOne(0, TextureOp::Sample, {(x + 0.5f) / kWidth, 0.25f, 0, 0}), {v, v, v, 1});
  }
  EXPECT_EQ(rig_.faults.count(), 0u);
}

/// Through the whole road: the layer binds the texture and a program that samples unit 0 at the interpolated value,
/// and the model draws. A triangle shows the texel under each pixel's centre and leaves the rest; a quad facing +z
/// of a cube map shows that face.
TEST_P(VornTextures, TexturedTrianglesShowTheTexelsUnderTheirPixels) {
  constexpr uint32_t kSide = 16;
  const hw::SurfaceDescription image = texture({.format = SurfaceFormat::Rgba8, .width = 4, .height = 4});
  fill(image, 0, 0,
       [](uint32_t x, uint32_t y) { return BytesOf(uint8_t(60 * x), uint8_t(60 * y), uint8_t{200}, uint8_t{255}); });
  rig_.makeTargets(kSide, kSide);
  rig_.bindTexture(image, kPoint);
  // Its long edge passes between pixel centres.
  const float far = kSide + 0.5f;
  rig_.draw(hw::HwPrimitive::Triangles, {rig_.at(0, 0, {0, 0, 0, 0}), rig_.at(far, 0, {far / kSide, 0, 0, 0}),
                                         rig_.at(0, far, {0, far / kSide, 0, 0})});
  EXPECT_TRUE(Shows(
      rig_, [&](int x, int y) { return x + y < int{kSide} ? Unorm8(60 * (x / 4), 60 * (y / 4), 200, 255) : kClear; }));

  const hw::SurfaceDescription cube =
      texture({.format = SurfaceFormat::Rgba8, .shape = hw::SurfaceShape::Cube, .width = 8, .height = 8, .depth = 6});
  for (uint32_t face = 0; face < 6; ++face)
    fill(cube, 0, face, [&](uint32_t x, uint32_t y) {
      return BytesOf(uint8_t(30 * x), uint8_t(30 * y), uint8_t(40 * face), uint8_t{255});
    });
  rig_.makeTargets(8, 8);
  rig_.bindTexture(cube, kPoint);
  // On +z, s runs with x and t against y.
  const auto corner = [&](float s, float t) { return rig_.at(8 * s, 8 * t, {2 * s - 1, 1 - 2 * t, 1, 0}); };
  rig_.draw(hw::HwPrimitive::Quads, {corner(0, 0), corner(1, 0), corner(1, 1), corner(0, 1)});
  EXPECT_TRUE(Shows(rig_, [](int x, int y) { return Unorm8(30 * x, 30 * y, 160, 255); }));
}

/// A textured draw whose unit registers hold random words draws or ends in faults, and stays inside GPU memory.
TEST_P(VornTextures, TexturedDrawsWithRandomUnitWordsDrawOrFault) {
  const hw::SurfaceDescription image =
      texture({.format = SurfaceFormat::Rgba8, .width = 32, .height = 16, .levelCount = 3});
  rig_.makeTargets(16, 16);
  rig_.submit();
  rig_.bindTexture(image, {.magFilter = hw::HwMagFilter::Linear, .minFilter = hw::HwMinFilter::LinearMipLinear});
  rig_.draw(hw::HwPrimitive::Triangles,
            {rig_.at(0, 0, {0, 0, 0, 0}), rig_.at(16, 0, {1, 0, 0, 0}), rig_.at(0, 16, {0, 1, 0, 0})});
  const auto written = rig_.commands.written();
  const std::vector<uint32_t> original(written.begin(), written.end());
  std::vector<size_t> unitWords;
  for (size_t at = 0; at < original.size(); at += 1 + vorn::pm4::DataDwordsOf(original[at])) {
    if (vorn::pm4::TypeOf(original[at]) != vorn::pm4::PacketType::Registers) continue;
    for (uint32_t i = 0; i < vorn::pm4::DataDwordsOf(original[at]); ++i) {
      const uint32_t address = vorn::pm4::RegisterOfValue(original[at], i);
      if (address >= reg::kTextureFilter && address < reg::kTextureWideSizes + 4 * reg::kTextureUnits)
        unitWords.push_back(at + 1 + i);
    }
  }
  ASSERT_GE(unitWords.size(), 8u);
  const auto processor = rig_.gpu.createCommandProcessor(gpu::Engine::Graphics);
  std::mt19937 random(44);
  for (int round = 0; round < 200; ++round) {
    std::vector<uint32_t> mutated = original;
    for (int i = 0; i < 2; ++i) {
      uint32_t& word = mutated[unitWords[random() % unitWords.size()]];
      word = random() % 4 == 0 ? static_cast<uint32_t>(random()) : word ^ (1u << random() % 32);
    }
    processor->run(mutated, 0);
  }
  SUCCEED() << rig_.faults.count() << " faults";
}

/// A setting that the model cannot read skips the draw with one fault line; a unit that is not enabled reads as
/// opaque black.
TEST_P(VornTextures, SettingsThatTheModelCannotReadAreFaults) {
  const hw::SurfaceDescription image =
      texture({.format = SurfaceFormat::Rgba8, .width = 16, .height = 16, .levelCount = 2});
  bind(0, image, {.magFilter = hw::HwMagFilter::Nearest, .minFilter = hw::HwMinFilter::NearestMipNearest});
  ASSERT_TRUE(emit());
  const gpu::vorn::RegisterFile sound = *loaded_.registers;

  struct Poke {
    uint32_t first;
    uint32_t mask, value;
    const char* what;
  };
  const Poke kPokes[] = {
      {reg::kTextureFormat, reg::texture_format::Texel::kMask, reg::texture_format::Texel::encode(7), "format code"},
      {reg::kTextureFormat, reg::texture_format::Kind::kMask, reg::texture_format::Kind::encode(3), "texture kind"},
      {reg::kTextureFormat, reg::texture_format::RedSelect::kMask, reg::texture_format::RedSelect::encode(7),
       "channel selects"},
      {reg::kTextureFormat, reg::texture_format::RedSelect::kMask, reg::texture_format::RedSelect::encode(6),
       "channel selects"},
      {reg::kTextureFilter, reg::texture_filter::Magnify::kMask, 0, "filter code"},
      {reg::kTextureFilter, reg::texture_filter::Mip::kMask, reg::texture_filter::Mip::encode(3), "mip filter code"},
      {reg::kTextureOffset, reg::texture_offset::Micro::kMask, reg::texture_offset::Micro::encode(3), "micro-tile"},
      {reg::kTexturePitch, reg::texture_pitch::PitchMinus1::kMask, reg::texture_pitch::PitchMinus1::encode(63),
       "pitch"},
      {reg::kTextureOffset, reg::texture_offset::kAddressMask, 0x100, "stray address"},
  };
  for (const Poke& poke : kPokes) {
    SCOPED_TRACE(poke.what);
    *loaded_.registers = sound;
    uint32_t& word = registerOf(poke.first, 0);
    word = (word & ~poke.mask) | poke.value;
    const uint64_t before = rig_.faults.count();
    EXPECT_FALSE(units_.decode(*loaded_.registers, 1));
    ASSERT_EQ(rig_.faults.count(), before + 1);
    EXPECT_NE(rig_.faults.messages().back().find(poke.what), std::string::npos) << rig_.faults.messages().back();
  }

  *loaded_.registers = sound;
  (*loaded_.registers)[reg::kTextureEnables] = 0;
  ASSERT_TRUE(decode());
  ExpectColor(sampleOne(0, TextureOp::Sample, {0.5f, 0.5f, 0, 0}), {0, 0, 0, 1});
  EXPECT_FALSE(units_.decode(*loaded_.registers, 1u << 16));
}

INSTANTIATE_TEST_SUITE_P(Families, VornTextures, testing::ValuesIn(kFamilies));

}  // namespace
}  // namespace vek::test
