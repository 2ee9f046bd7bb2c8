// A Yolt GPU of a linked pair that samples a texture must have heard of the other GPU's writes to it, and must find
// its memory at all: a draw whose texels are moved as blocks of memory records what the same draw sampled records,
// and is dropped where that one is.

#include <cinttypes>
#include <cstdio>

#include "rig_checks.h"

namespace vek::test {
namespace {

constexpr uint32_t kSize = 32;
constexpr Color kBefore{0.25f, 0.5f, 0.75f, 1};

/// Every texel differs from its neighbours, so that a texel out of place shows.
uint32_t TexelAt(uint32_t x, uint32_t y) { return (y * kSize + x) * 0x01030507u | 0xFF000000u; }

enum class Texture { Own, WrittenByTheOtherGpu, GivenBack };

struct LinkedRead {
  const char* name;
  Texture texture;
  /// The coordinate of the far corner: at 1 the draw is a copy of the texels, at 1/2 it is drawn.
  float reach;
  const char* fault;  ///< Its start; nothing for none.
};

TEST(YoltLinkedTextures, ACopiedDrawRecordsWhatTheDrawnOneRecordsAndDrawsWhatItDraws) {
  constexpr LinkedRead kCases[] = {
      {"copied", Texture::Own, 1, nullptr},
      {"copiedFromTheOtherGpusWrite", Texture::WrittenByTheOtherGpu, 1, "GPU 0 reads a texture at"},
      {"drawnFromTheOtherGpusWrite", Texture::WrittenByTheOtherGpu, 0.5f, "GPU 0 reads a texture at"},
      {"copiedFromMemoryGivenBack", Texture::GivenBack, 1, "a texture of 32 x 32 at"},
      {"drawnFromMemoryGivenBack", Texture::GivenBack, 0.5f, "a texture of 32 x 32 at"},
  };
  for (const LinkedRead& c : kCases) {
    SCOPED_TRACE(c.name);
    DrawRig rig({.family = 19, .linked = true});
    const hw::SurfaceDescription texture =
        rig.makeSurface({.format = SurfaceFormat::Rgba8, .width = kSize, .height = kSize});
    std::vector<uint32_t> texels;
    for (uint32_t y = 0; y < kSize; ++y)
      for (uint32_t x = 0; x < kSize; ++x) texels.push_back(TexelAt(x, y));
    rig.write(texture, std::as_bytes(std::span(texels)));
    rig.makeTargets(kSize, kSize);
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
    const auto corner = [&](float x, float y) {
      return RigVertex{{2 * x - 1, 2 * y - 1, 0, 1}, {x * c.reach, y * c.reach, 0, 0}};
    };
    const uint64_t copiesBefore = rig.gpu.counters().blockCopies;
    rig.draw(hw::HwPrimitive::Quads, {corner(0, 0), corner(1, 0), corner(1, 1), corner(0, 1)});
    rig.submit();
    EXPECT_EQ(rig.gpu.counters().blockCopies - copiesBefore,
              c.reach == 1 && c.texture != Texture::GivenBack ? 1u : 0u);

    const std::vector<std::string> faults(rig.faults.messages().begin(), rig.faults.messages().end());
    if (c.fault == nullptr) {
      EXPECT_EQ(faults, std::vector<std::string>{});
    } else {
      EXPECT_EQ(faults.size(), 1u);
      if (!faults.empty()) {
        EXPECT_EQ(faults[0].rfind(c.fault, 0), 0u) << faults[0];
      }
    }
    if (c.texture == Texture::WrittenByTheOtherGpu && !faults.empty()) {
      char expected[160];
      std::snprintf(expected, sizeof expected,
                    "GPU 0 reads a texture at 0x%" PRIx64 ", which GPU 1 wrote with no signal or peer transfer since",
                    texture.memory.gpuAddress());
      EXPECT_EQ(faults[0], expected);
    }
    rig.faults.clear();

    // What was drawn; a draw whose texture has no memory leaves the target as it was.
    const std::vector<uint32_t> pixels = rig.read(rig.targets.color.targets[0].surface);
    const auto step = [&](uint32_t i) { return static_cast<uint32_t>(static_cast<float>(i) * c.reach); };
    unsigned wrong = 0;
    for (uint32_t y = 0; y < kSize; ++y) {
      for (uint32_t x = 0; x < kSize; ++x) {
        const uint32_t i = y * kSize + x;
        const uint32_t expected = c.texture == Texture::GivenBack ? before[i] : TexelAt(step(x), step(y));
        if (pixels[i] != expected && wrong++ == 0)
          ADD_FAILURE() << "the pixel at " << x << ", " << y << " is " << std::hex << pixels[i] << ", not " << expected;
      }
    }
    EXPECT_EQ(wrong, 0u);
  }
}

}  // namespace
}  // namespace vek::test
