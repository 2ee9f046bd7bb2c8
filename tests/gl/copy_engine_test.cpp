// Copies of elements as they stand, which a chip with a copy engine moves there instead of drawing them, show the same
// pixels on every chip.

#include "support/gl_fixture.h"
#include "vek/inspect.h"

namespace vek::test {
namespace {

/// The copy engine takes the buffers of a window of this width, which their tiles do not pad.
constexpr int kWidth = 256, kHeight = 64;

/// Every byte differs from its neighbours, so a row or a column out of place shows.
std::vector<uint8_t> Pattern(int width, int height, int seed) {
  std::vector<uint8_t> bytes(size_t(width) * height * 4);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 256 * 13 + seed);
  return bytes;
}

struct Chip {
  const char* adapter;
  bool hasCopyEngine;
};

class CopyEngine : public GlTest, public testing::WithParamInterface<Chip> {
 protected:
  CopyEngine() {
    options.adapter = GetParam().adapter;
    options.width = kWidth;
    options.height = kHeight;
  }

  void SetUp() override {
    GlTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }

  /// Draws the texture over the whole window, a texel to a pixel.
  void drawTexture() {
    glEnable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    for (const auto& [x, y] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
      glTexCoord2i(x, y);
      glVertex2i(2 * x - 1, 2 * y - 1);
    }
    glEnd();
    glDisable(GL_TEXTURE_2D);
  }
};

TEST_P(CopyEngine, AnUploadedImageIsSampledTexelForTexel) {
  const std::vector<uint8_t> image = Pattern(kWidth, kHeight, 1);
  const uint64_t packets = CounterDuring("dmaPackets", [&] {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    drawTexture();
  });
  EXPECT_EQ(readBuffer().bytes, image);
  EXPECT_EQ(packets != 0, GetParam().hasCopyEngine);

  // A part of the image does not cover the texture, so it is drawn.
  const std::vector<uint8_t> part = Pattern(8, 8, 2);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 3, 5, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, part.data());
  drawTexture();
  const Picture picture = readBuffer();
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool inside = x >= 3 && x < 11 && y >= 5 && y < 13;
      for (int c = 0; c < 4; ++c)
        ASSERT_EQ(picture.bytes[(y * kWidth + x) * 4 + c],
                  inside ? part[((y - 5) * 8 + x - 3) * 4 + c] : image[(y * kWidth + x) * 4 + c])
            << x << "," << y << " channel " << c;
    }
  }
}

TEST_P(CopyEngine, TheSwapShowsTheBackBufferAsItIs) {
  const std::vector<uint8_t> image = Pattern(kWidth, kHeight, 3);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
  for (int frame = 0; frame < 2; ++frame) {
    drawTexture();
    const Picture drawn = readBuffer();
    const uint64_t before = vekHostCounter("dmaPackets");
    ASSERT_TRUE(SwapBuffers(dc));
    // The clear must wait for the copy that reads the buffer.
    ClearTo(kRed);
    glFinish();
    EXPECT_EQ(readScreen(), drawn) << "frame " << frame;
    EXPECT_EQ(vekHostCounter("dmaPackets") != before, GetParam().hasCopyEngine) << "frame " << frame;
  }
}

INSTANTIATE_TEST_SUITE_P(, CopyEngine, testing::Values(Chip{"yolt", false}, Chip{"70:1", true}),
                         [](const auto& info) { return info.param.hasCopyEngine ? "copyEngine" : "drawn"; });

}  // namespace
}  // namespace vek::test
