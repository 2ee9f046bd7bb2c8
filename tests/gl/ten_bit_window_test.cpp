#include <cmath>
#include <cstdint>
#include <tuple>
#include <vector>

#include "support/gl_fixture.h"

namespace vek::test {
namespace {

/// A window whose buffers hold ten bits of red, green and blue and two of alpha.
class TenBitWindow : public GlTest {
 protected:
  TenBitWindow() {
    options.privateSettings = "<OfferTenBitConfigs>1</OfferTenBitConfigs><ForceTenBitConfig>1</ForceTenBitConfig>";
  }
};

constexpr Color kColor = {0.3f, 0.6f, 0.9f, 1.0f};

uint32_t TenBits(float value) { return static_cast<uint32_t>(std::lround(value * 1023)); }

/// What the buffer holds for `color`: each channel kept to its ten or two bits.
Color Stored(const Color& color) {
  return {TenBits(color[0]) / 1023.0f, TenBits(color[1]) / 1023.0f, TenBits(color[2]) / 1023.0f,
          std::lround(color[3] * 3) / 3.0f};
}

/// The writers of every road keep eight bits of a channel, widened to ten: 0.3 is stored as 305 or 309 of 1023.
constexpr int kWriteUnits = 4;
constexpr float kTenBitTolerance = (kWriteUnits + 0.5f) / 1023;

std::vector<uint32_t> ReadWords(GLenum format, GLenum type) {
  PresentBeforeTheFirstRead();
  std::vector<uint32_t> words(4, 0xDEADBEEF);
  glReadPixels(4, 4, 1, 1, format, type, words.data());
  return words;
}

Color ReadFloats() {
  PresentBeforeTheFirstRead();
  Color got{};
  glReadPixels(4, 4, 1, 1, GL_RGBA, GL_FLOAT, got.data());
  return got;
}

TEST_F(TenBitWindow, DescribesTenBitsAChannel) {
  for (const auto& [name, bits] :
       {std::pair{GL_RED_BITS, 10}, {GL_GREEN_BITS, 10}, {GL_BLUE_BITS, 10}, {GL_ALPHA_BITS, 2}}) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    EXPECT_EQ(value, bits) << name;
  }
  // Each offered ten-bit format says where its channels lie in the buffer's word, as a clear leaves them.
  glClearColor(kColor[0], kColor[1], kColor[2], kColor[3]);
  glClear(GL_COLOR_BUFFER_BIT);
  const uint32_t word = ReadWords(GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV)[0];
  int tenBitFormats = 0;
  PIXELFORMATDESCRIPTOR pfd{};
  const int count = DescribePixelFormat(dc, 1, sizeof pfd, &pfd);
  for (int i = 1; i <= count; ++i) {
    ASSERT_NE(DescribePixelFormat(dc, i, sizeof pfd, &pfd), 0);
    if (pfd.cRedBits != 10) continue;
    ++tenBitFormats;
    EXPECT_EQ(std::tuple(pfd.cGreenBits, pfd.cBlueBits, pfd.cAlphaBits), std::tuple(10, 10, 2)) << i;
    const auto field = [&](int shift, int bits) { return word >> shift & ((1u << bits) - 1); };
    EXPECT_NEAR(field(pfd.cRedShift, 10), TenBits(kColor[0]), kWriteUnits) << i;
    EXPECT_NEAR(field(pfd.cGreenShift, 10), TenBits(kColor[1]), kWriteUnits) << i;
    EXPECT_NEAR(field(pfd.cBlueShift, 10), TenBits(kColor[2]), kWriteUnits) << i;
    EXPECT_EQ(field(pfd.cAlphaShift, 2), 3u) << i;
  }
  EXPECT_GT(tenBitFormats, 0);
}

TEST_F(TenBitWindow, AClearReadsBackInEveryFormat) {
  glClearColor(kColor[0], kColor[1], kColor[2], kColor[3]);
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_TRUE(IsColor(ReadFloats(), Stored(kColor), kTenBitTolerance));

  const uint32_t r = TenBits(kColor[0]), g = TenBits(kColor[1]), b = TenBits(kColor[2]);
  // Each packed type, by where it keeps red, green, blue and alpha.
  const struct {
    GLenum format, type;
    int shifts[4];
  } kReads[] = {
      {GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, {0, 10, 20, 30}},
      {GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, {20, 10, 0, 30}},
      {GL_RGBA, GL_UNSIGNED_INT_10_10_10_2, {22, 12, 2, 0}},
      {GL_BGRA, GL_UNSIGNED_INT_10_10_10_2, {2, 12, 22, 0}},
  };
  for (const auto& read : kReads) {
    const uint32_t got = ReadWords(read.format, read.type)[0];
    const auto field = [&](int channel) { return got >> read.shifts[channel] & (channel == 3 ? 3u : 1023u); };
    EXPECT_NEAR(field(0), r, kWriteUnits) << std::hex << read.format << " " << read.type << ": " << got;
    EXPECT_NEAR(field(1), g, kWriteUnits) << std::hex << read.format << " " << read.type << ": " << got;
    EXPECT_NEAR(field(2), b, kWriteUnits) << std::hex << read.format << " " << read.type << ": " << got;
    EXPECT_EQ(field(3), 3u) << std::hex << read.format << " " << read.type << ": " << got;
  }
  PresentBeforeTheFirstRead();
  uint8_t bytes[4] = {};
  glReadPixels(4, 4, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, bytes);
  EXPECT_NEAR(bytes[0], 230, 1);
  EXPECT_NEAR(bytes[1], 153, 1);
  EXPECT_NEAR(bytes[2], 77, 1);
  EXPECT_EQ(bytes[3], 255);
}

TEST_F(TenBitWindow, DrawsFlatBlendedAndTextured) {
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glColor4fv(kColor.data());
  glRectf(-1, -1, 1, 1);
  EXPECT_TRUE(IsColor(ReadFloats(), Stored(kColor), kTenBitTolerance));

  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  glColor4f(0.1f, 0.2f, 0.05f, 0);
  glRectf(-1, -1, 1, 1);
  glDisable(GL_BLEND);
  EXPECT_TRUE(IsColor(ReadFloats(), Stored({0.4f, 0.8f, 0.95f, 1}), kTenBitTolerance + 1.0f / 1023));

  const uint8_t texel[] = {51, 102, 204, 255};
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glRectf(-1, -1, 1, 1);
  glDisable(GL_TEXTURE_2D);
  EXPECT_TRUE(IsColor(ReadFloats(), Stored({0.2f, 0.4f, 0.8f, 1}), kTenBitTolerance));
  glDeleteTextures(1, &texture);
}

TEST_F(TenBitWindow, CopiesKeepTheColors) {
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, 8, 8);
  glClearColor(kColor[0], kColor[1], kColor[2], kColor[3]);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);

  glRasterPos2f(0, 0);  // the window's centre, pixel (32, 32)
  glCopyPixels(0, 0, 8, 8, GL_COLOR);
  PresentBeforeTheFirstRead();
  Color copied{};
  glReadPixels(36, 36, 1, 1, GL_RGBA, GL_FLOAT, copied.data());
  EXPECT_TRUE(IsColor(copied, Stored(kColor), kTenBitTolerance)) << "glCopyPixels";

  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 0, 0, 8, 8, 0);
  uint8_t texels[8 * 8 * 4] = {};
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  EXPECT_NEAR(texels[4 * 9 + 0], 77, 1) << "glCopyTexImage2D";
  EXPECT_NEAR(texels[4 * 9 + 1], 153, 1);
  EXPECT_NEAR(texels[4 * 9 + 2], 230, 1);
  EXPECT_EQ(texels[4 * 9 + 3], 255);
  glDeleteTextures(1, &texture);
}

TEST_F(TenBitWindow, TheScreenShowsTheFrameInItsEightBits) {
  glClearColor(kColor[0], kColor[1], kColor[2], kColor[3]);
  glClear(GL_COLOR_BUFFER_BIT);
  ASSERT_TRUE(SwapBuffers(dc));
  glFinish();
  EXPECT_TRUE(IsFilled(readScreen(), {0.3f, 0.6f, 0.9f, 1}, 1.5f / 255));
}

}  // namespace
}  // namespace vek::test
