#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <tuple>
#include <vector>

#include "support/gl_fixture.h"
#include "support/roads.h"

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

/// The Vorn chips other than 60 to 63 give a ten-bit target eight bits a channel of what they draw.
bool ColorUnitCarriesEightBits() {
  const std::string_view renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const size_t at = renderer.find("Vorn ");
  if (at == std::string_view::npos) return false;
  const int chip = std::atoi(renderer.substr(at + 5).data()) / 100;
  return chip < 60 || chip > 63;
}

/// What the colour unit hands the buffer of a channel of `value`.
float Carried(float value) { return ColorUnitCarriesEightBits() ? std::lround(value * 255) / 255.0f : value; }

/// The ten bits that the buffer holds of a channel drawn in `value`.
uint32_t Written(float value) { return TenBits(Carried(value)); }

/// What the buffer holds for `color`: each channel kept to its ten or two bits.
Color Stored(const Color& color) {
  return {Written(color[0]) / 1023.0f, Written(color[1]) / 1023.0f, Written(color[2]) / 1023.0f,
          std::lround(Carried(color[3]) * 3) / 3.0f};
}

/// How many steps of ten bits a channel may lie from `Written`: none, or where the colour unit carries eight bits,
/// one of theirs, since a colour a hair either side of a half step of eight bits rounds to either.
int ChannelSteps() { return ColorUnitCarriesEightBits() ? 5 : 0; }

/// The same for a read in floats, which finds the step that the buffer holds.
float Tolerance() { return (ChannelSteps() + 0.5f) / 1023; }

/// The processor's vertex path hands the vertices' colours on in eight bits a channel, which the pixels then keep;
/// clears, pixel images and interpolation keep ten bits there too.
bool VertexColorsHaveEightBits() {
  return std::string_view(CurrentRoad().settings).find("<SoftVAP>1") != std::string_view::npos;
}

/// What a vertex colour of `value` is when it reaches the pixels.
float VertexColor(float value) { return VertexColorsHaveEightBits() ? std::lround(value * 255) / 255.0f : value; }
Color VertexColor(const Color& color) {
  return {VertexColor(color[0]), VertexColor(color[1]), VertexColor(color[2]), VertexColor(color[3])};
}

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
    EXPECT_NEAR(field(pfd.cRedShift, 10), Written(kColor[0]), ChannelSteps()) << i;
    EXPECT_NEAR(field(pfd.cGreenShift, 10), Written(kColor[1]), ChannelSteps()) << i;
    EXPECT_NEAR(field(pfd.cBlueShift, 10), Written(kColor[2]), ChannelSteps()) << i;
    EXPECT_EQ(field(pfd.cAlphaShift, 2), 3u) << i;
  }
  EXPECT_GT(tenBitFormats, 0);
}

TEST_F(TenBitWindow, AClearReadsBackInEveryFormat) {
  glClearColor(kColor[0], kColor[1], kColor[2], kColor[3]);
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_TRUE(IsColor(ReadFloats(), Stored(kColor), Tolerance()));

  const uint32_t r = Written(kColor[0]), g = Written(kColor[1]), b = Written(kColor[2]);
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
    EXPECT_NEAR(field(0), r, ChannelSteps()) << std::hex << read.format << " " << read.type << ": " << got;
    EXPECT_NEAR(field(1), g, ChannelSteps()) << std::hex << read.format << " " << read.type << ": " << got;
    EXPECT_NEAR(field(2), b, ChannelSteps()) << std::hex << read.format << " " << read.type << ": " << got;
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
  const Color flat = Stored(VertexColor(kColor));
  EXPECT_TRUE(IsColor(ReadFloats(), flat, Tolerance()));

  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  const Color added = VertexColor({0.1f, 0.2f, 0.05f, 0});
  glColor4fv(added.data());
  glRectf(-1, -1, 1, 1);
  glDisable(GL_BLEND);
  EXPECT_TRUE(
      IsColor(ReadFloats(), Stored({flat[0] + added[0], flat[1] + added[1], flat[2] + added[2], 1}), Tolerance()));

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
  EXPECT_TRUE(IsColor(ReadFloats(), Stored({0.2f, 0.4f, 0.8f, 1}), Tolerance()));
  glDeleteTextures(1, &texture);
}

/// One way of writing (v, 1 - v, v) into the whole window, and what the buffer then holds of red.
struct ColorWriter {
  const char* name;
  void (*write)(float value);
  float (*expected)(float value);
};

uint32_t RedOfWord(uint32_t word) { return word >> 20 & 1023; }

constexpr float kBlendedAlpha = 0.25f;
constexpr float kBlendedColor = 0.6f;

constexpr ColorWriter kWriters[] = {
    {"glClear",
     [](float v) {
       glClearColor(v, 1 - v, v, 1);
       glClear(GL_COLOR_BUFFER_BIT);
     },
     [](float v) { return v; }},
    {"a flat draw",
     [](float v) {
       glColor3f(v, 1 - v, v);
       glRectf(-1, -1, 1, 1);
     },
     [](float v) { return VertexColor(v); }},
    {"a draw blended over a clear",
     [](float v) {
       glClearColor(v, 1 - v, v, 1);
       glClear(GL_COLOR_BUFFER_BIT);
       glEnable(GL_BLEND);
       glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
       glColor4f(kBlendedColor, kBlendedColor, kBlendedColor, kBlendedAlpha);
       glRectf(-1, -1, 1, 1);
       glDisable(GL_BLEND);
     },
     [](float v) {
       const float alpha = VertexColor(kBlendedAlpha);
       return VertexColor(kBlendedColor) * alpha + Written(v) / 1023.0f * (1 - alpha);
     }},
    {"glDrawPixels of floats",
     [](float v) {
       std::vector<float> pixels;
       for (int i = 0; i < 64 * 64; ++i) pixels.insert(pixels.end(), {v, 1 - v, v, 1});
       glRasterPos2f(-1, -1);
       glDrawPixels(64, 64, GL_RGBA, GL_FLOAT, pixels.data());
     },
     [](float v) { return v; }},
    {"glDrawPixels of ten-bit words",
     [](float v) {
       const std::vector<uint32_t> pixels(64 * 64, 3u << 30 | TenBits(v) << 20 | TenBits(1 - v) << 10 | TenBits(v));
       glRasterPos2f(-1, -1);
       glDrawPixels(64, 64, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, pixels.data());
     },
     [](float v) { return TenBits(v) / 1023.0f; }},
};

/// Values whose ten bits eight would not keep: each lies between two steps of 1/255, or next to 0 or 1.
TEST_F(TenBitWindow, EachWriterKeepsTenBitsOfItsColor) {
  for (const float v : {0.3f, 0.5f, 1.0f / 1023, 1022.0f / 1023})
    for (const ColorWriter& writer : kWriters) {
      writer.write(v);
      const uint32_t word = ReadWords(GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV)[0];
      const float red = writer.expected(v), green = writer.expected(1 - v);
      EXPECT_NEAR(RedOfWord(word), Written(red), ChannelSteps()) << writer.name << " of " << v;
      EXPECT_NEAR(word >> 10 & 1023, Written(green), ChannelSteps()) << writer.name << " of " << 1 - v;
      EXPECT_NEAR(word & 1023, Written(red), ChannelSteps()) << writer.name << " of " << v;
    }
}

/// Red rises from 0 at the left edge to 1 at the right: each pixel keeps ten bits of its place.
TEST_F(TenBitWindow, SmoothShadingKeepsTenBitsAcrossTheWindow) {
  glShadeModel(GL_SMOOTH);
  glBegin(GL_QUADS);
  for (const auto& [x, y] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
    glColor3f(x > 0 ? 1.0f : 0.0f, 0, 0);
    glVertex2f(static_cast<float>(x), static_cast<float>(y));
  }
  glEnd();
  PresentBeforeTheFirstRead();
  std::vector<uint32_t> row(64);
  glReadPixels(0, 4, 64, 1, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, row.data());
  for (const int x : {0, 13, 40, 63})
    EXPECT_NEAR(RedOfWord(row[x]), Written((x + 0.5f) / 64), ChannelSteps()) << "x = " << x;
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
  EXPECT_TRUE(IsColor(copied, Stored(kColor), Tolerance())) << "glCopyPixels";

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
