// A Yolt GPU of a linked pair that samples a texture must have heard of the other GPU's writes to it, and must find
// its memory at all. However the model draws the texels (moved as blocks of memory, shaded once for a primitive of one
// fragment, or shaded pixel by pixel), it records the same fault and drops the draw where the others do.

#include <cinttypes>
#include <cstdio>

#include "rig_checks.h"

namespace vek::test {
namespace {

/// Two tiles of the model's. Each worker that meets the texture records the fault, so a road records it once or once
/// for each of the two, as the workers happen to take the tiles.
constexpr uint32_t kWidth = 64, kHeight = 32;
constexpr Color kBefore{0.25f, 0.5f, 0.75f, 1};

/// Every texel differs from its neighbours, so that a texel out of place shows.
uint32_t TexelAt(uint32_t x, uint32_t y) { return (y * kWidth + x) * 0x01030507u | 0xFF000000u; }

enum class Texture { Own, WrittenByTheOtherGpu, GivenBack };

/// What covers the target: a quad of one texel to a pixel (which is copied), of one texel to four pixels, of one
/// texel everywhere, and a point of that one texel.
enum class Shape { Copy, Scaled, OneTexel, Point };

struct LinkedRead {
  const char* name;
  Texture texture;
  Shape shape;
  const char* fault;  ///< Its start; nothing for none.
};

constexpr const char* kUnheard = "GPU 0 reads a texture at";
constexpr const char* kGivenBack = "a texture of 64 x 32 at";

TEST(YoltLinkedTextures, EachRoadOfADrawRecordsWhatTheOthersRecordAndDrawsWhatTheyDraw) {
  constexpr LinkedRead kCases[] = {
      {"copied", Texture::Own, Shape::Copy, nullptr},
      {"copiedFromTheOtherGpusWrite", Texture::WrittenByTheOtherGpu, Shape::Copy, kUnheard},
      {"scaledFromTheOtherGpusWrite", Texture::WrittenByTheOtherGpu, Shape::Scaled, kUnheard},
      {"oneTexelFromTheOtherGpusWrite", Texture::WrittenByTheOtherGpu, Shape::OneTexel, kUnheard},
      {"pointFromTheOtherGpusWrite", Texture::WrittenByTheOtherGpu, Shape::Point, kUnheard},
      {"copiedFromMemoryGivenBack", Texture::GivenBack, Shape::Copy, kGivenBack},
      {"scaledFromMemoryGivenBack", Texture::GivenBack, Shape::Scaled, kGivenBack},
      {"oneTexelFromMemoryGivenBack", Texture::GivenBack, Shape::OneTexel, kGivenBack},
  };
  for (const LinkedRead& c : kCases) {
    SCOPED_TRACE(c.name);
    DrawRig rig({.family = 19, .linked = true});
    const hw::SurfaceDescription texture =
        rig.makeSurface({.format = SurfaceFormat::Rgba8, .width = kWidth, .height = kHeight});
    std::vector<uint32_t> texels;
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x) texels.push_back(TexelAt(x, y));
    rig.write(texture, std::as_bytes(std::span(texels)));
    rig.makeTargets(kWidth, kHeight);
    rig.fillTarget(kBefore);
    const std::vector<uint32_t> before = rig.read(rig.targets.color.targets[0].surface);
    ASSERT_EQ(rig.faults.count(), 0u) << rig.faults.messages()[0];

    const std::span<const std::byte> bytes(rig.cpu(texture.memory), texture.levels[0].sliceBytes);
    // A stream of GPU 1 writes the texels, and the draw runs in a later stream of GPU 0 that nothing ordered after it.
    rig.link->beginStream(1, 0);
    if (c.texture == Texture::WrittenByTheOtherGpu) rig.link->wrote(1, bytes);
    rig.link->beginStream(2, 0);
    if (c.texture == Texture::GivenBack) rig.gpu.memory().unmap(texture.memory.address);

    rig.bindTexture(texture, {.magFilter = hw::HwMagFilter::Nearest, .minFilter = hw::HwMinFilter::Nearest});
    const float reach = c.shape == Shape::Copy ? 1 : 0.5f;
    const auto corner = [&](float x, float y) {
      return c.shape == Shape::OneTexel ? RigVertex{{2 * x - 1, 2 * y - 1, 0, 1}, {0.5f, 0.5f, 0, 0}}
                                        : RigVertex{{2 * x - 1, 2 * y - 1, 0, 1}, {x * reach, y * reach, 0, 0}};
    };
    const uint64_t copiesBefore = rig.gpu.counters().blockCopies;
    if (c.shape == Shape::Point)
      rig.fillTarget({0.5f, 0.5f, 0, 0});
    else
      rig.draw(hw::HwPrimitive::Quads, {corner(0, 0), corner(1, 0), corner(1, 1), corner(0, 1)});
    rig.submit();
    EXPECT_EQ(rig.gpu.counters().blockCopies - copiesBefore,
              c.shape == Shape::Copy && c.texture != Texture::GivenBack ? 1u : 0u);

    const std::vector<std::string> faults(rig.faults.messages().begin(), rig.faults.messages().end());
    if (c.fault == nullptr) {
      EXPECT_EQ(faults, std::vector<std::string>{});
    } else {
      EXPECT_GE(faults.size(), 1u);
      EXPECT_LE(faults.size(), 2u);
      for (const std::string& fault : faults) EXPECT_EQ(fault.rfind(c.fault, 0), 0u) << fault;
    }
    if (c.texture == Texture::WrittenByTheOtherGpu) {
      char expected[160];
      std::snprintf(expected, sizeof expected,
                    "GPU 0 reads a texture at 0x%" PRIx64 ", which GPU 1 wrote with no signal or peer transfer since",
                    texture.memory.gpuAddress());
      for (const std::string& fault : faults) EXPECT_EQ(fault, expected);
    }
    rig.faults.clear();

    // What was drawn; a draw whose texture has no memory leaves the target as it was.
    const std::vector<uint32_t> pixels = rig.read(rig.targets.color.targets[0].surface);
    const auto texel = [&](uint32_t x, uint32_t y) {
      if (c.shape == Shape::OneTexel || c.shape == Shape::Point) return TexelAt(kWidth / 2, kHeight / 2);
      return TexelAt(static_cast<uint32_t>(static_cast<float>(x) * reach),
                     static_cast<uint32_t>(static_cast<float>(y) * reach));
    };
    unsigned wrong = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        const uint32_t i = y * kWidth + x;
        const uint32_t expected = c.texture == Texture::GivenBack ? before[i] : texel(x, y);
        if (pixels[i] != expected && wrong++ == 0)
          ADD_FAILURE() << "the pixel at " << x << ", " << y << " is " << std::hex << pixels[i] << ", not " << expected;
      }
    }
    EXPECT_EQ(wrong, 0u);
  }
}

}  // namespace
}  // namespace vek::test
