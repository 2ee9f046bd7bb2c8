// A draw that copies a texture one texel to a pixel, unfiltered, into a target of its own format, is moved as blocks
// of memory by the GPU; every other draw of a texture is drawn. Both give the pixels computed here.

#include "support/gl_fixture.h"
#include "vek/inspect.h"

namespace vek::test {
namespace {

constexpr int kWidth = 96, kHeight = 40;

/// Every byte differs from its neighbours, so a row or a column out of place shows.
std::vector<uint8_t> Pattern(int width, int height) {
  std::vector<uint8_t> bytes(size_t(width) * height * 4);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 256 * 13 + 5);
  return bytes;
}

const std::vector<uint8_t> kImage = Pattern(kWidth, kHeight);
constexpr uint8_t kBackground[4] = {64, 128, 192, 255};

uint8_t Texel(int x, int y, int c) { return kImage[(size_t(y) * kWidth + x) * 4 + c]; }

struct CopyCase {
  const char* name;
  bool movedAsBlocks;
  void (*setUp)();
  float right = 1, top = 1;  ///< The texture coordinates of the far corner.
  uint8_t (*expected)(int x, int y, int c);
};

const CopyCase kCases[] = {
    // The texture keeps its channels in another order than the window.
    {"inAnotherChannelOrder", false, [] {}, 1, 1, Texel},
    {"scaled", false, [] {}, 0.5f, 0.5f, [](int x, int y, int c) { return Texel(x / 2, y / 2, c); }},
    // At the texels' centres the filter has nothing to blend, but the draw is still filtered.
    {"filtered", false, [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR); }, 1, 1, Texel},
    {"blended", false,
     [] {
       glEnable(GL_BLEND);
       glBlendFunc(GL_ONE, GL_ONE);
     },
     1, 1, [](int x, int y, int c) { return static_cast<uint8_t>(std::min(255, Texel(x, y, c) + kBackground[c])); }},
    {"masked", false, [] { glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE); }, 1, 1,
     [](int x, int y, int c) { return c == 1 ? kBackground[1] : Texel(x, y, c); }},
    {"ofAnotherFormat", false,
     [] {
       std::vector<uint8_t> red(size_t(kWidth) * kHeight);
       for (size_t i = 0; i < red.size(); ++i) red[i] = kImage[i * 4];
       glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE8, kWidth, kHeight, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, red.data());
     },
     1, 1, [](int x, int y, int c) { return c == 3 ? uint8_t{255} : Texel(x, y, 0); }},
};

class TexelCopies : public GlTest, public testing::WithParamInterface<CopyCase> {
 protected:
  TexelCopies() {
    options.width = kWidth;
    options.height = kHeight;
  }

  /// Draws the texture over the whole window, the far corner taking the given coordinates.
  void drawTexture(float right, float top) {
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBegin(GL_QUADS);
    for (const auto& [x, y] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
      glTexCoord2f(x * right, top < 0 ? 1 - y : y * top);
      glVertex2i(2 * x - 1, 2 * y - 1);
    }
    glEnd();
  }
};

TEST_P(TexelCopies, GiveThePixelsOfTheirTexelsWhicheverRoadTheyTake) {
  const CopyCase& c = GetParam();
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, kImage.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // The upload's own copy runs at the first draw.
  drawTexture(1, 1);
  ClearTo({kBackground[0] / 255.0f, kBackground[1] / 255.0f, kBackground[2] / 255.0f, 1});
  c.setUp();
  glFinish();
  const uint64_t moved = CounterDuring("blockCopies", [&] {
    drawTexture(c.right, c.top);
    glFinish();
  });
  EXPECT_EQ(moved != 0, c.movedAsBlocks);
  const Picture picture = readBuffer();
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int channel = 0; channel < 4; ++channel)
        ASSERT_EQ(picture.bytes[(size_t(y) * kWidth + x) * 4 + channel], c.expected(x, y, channel))
            << x << "," << y << " channel " << channel;
}

/// A rectangle drawn as two indexed triangles, as a processor that splits it along a diagonal sends it. Only two
/// triangles that meet along the diagonal tile it, and only they are moved as blocks; the pixels are those of the
/// texels that each draw covers.
struct TriangleListCase {
  const char* name;
  std::array<GLushort, 6> indices;
  bool movedAsBlocks;
};

constexpr TriangleListCase kTriangleLists[] = {
    {"acrossOneDiagonal", {0, 1, 3, 1, 2, 3}, true},
    {"acrossTheOther", {2, 3, 0, 0, 1, 2}, true},
    {"alongASide", {0, 1, 2, 0, 1, 3}, false},
    {"oneTriangleTwice", {0, 1, 2, 2, 0, 1}, false},
};

/// The window's corners, counterclockwise from the lower left; no pixel's centre lies on either diagonal.
constexpr std::array<std::pair<double, double>, 4> kWindowCorners{
    {{0, 0}, {kWidth, 0}, {kWidth, kHeight}, {0, kHeight}}};

bool Covers(const std::array<GLushort, 6>& indices, int x, int y) {
  const double px = x + 0.5, py = y + 0.5;
  const auto side = [&](int a, int b) {
    const auto [ax, ay] = kWindowCorners[indices[a]];
    const auto [bx, by] = kWindowCorners[indices[b]];
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
  };
  for (int t = 0; t < 6; t += 3) {
    const double s0 = side(t, t + 1), s1 = side(t + 1, t + 2), s2 = side(t + 2, t);
    if ((s0 > 0 && s1 > 0 && s2 > 0) || (s0 < 0 && s1 < 0 && s2 < 0)) return true;
  }
  return false;
}

/// On the chip whose model recognises a program of the application's that passes its texel on.
class TriangleTexelCopies : public GlTest {
 protected:
  TriangleTexelCopies() {
    options.adapter = "yolt";
    options.width = kWidth;
    options.height = kHeight;
  }
};

TEST_F(TriangleTexelCopies, MoveTheirTexelsOnlyWhereTheyMeetAlongTheRectanglesDiagonal) {
  // They are drawn into a texture of the source's own format, so that nothing but the draw stands between texel and
  // pixel.
  GLuint textures[2], framebuffer = 0;
  glGenTextures(2, textures);
  glBindTexture(GL_TEXTURE_2D, textures[1]);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  GL_PROC(GenFramebuffersEXT)(1, &framebuffer);
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
  GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, textures[1], 0);
  ASSERT_EQ(GL_PROC(CheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT), GLenum(GL_FRAMEBUFFER_COMPLETE_EXT));
  glBindTexture(GL_TEXTURE_2D, textures[0]);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, kImage.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // A program that passes its texel on, as the driver's own copies do.
  constexpr std::string_view kPassTexel = "!!ARBfp1.0\nTEX result.color, fragment.texcoord[0], texture[0], 2D;\nEND\n";
  GL_PROC(BindProgramARB)(GL_FRAGMENT_PROGRAM_ARB, 1);
  GL_PROC(ProgramStringARB)
  (GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(kPassTexel.size()), kPassTexel.data());
  glEnable(GL_FRAGMENT_PROGRAM_ARB);
  ASSERT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  constexpr GLfloat kCorners[] = {-1, -1, 1, -1, 1, 1, -1, 1};
  constexpr GLfloat kTexels[] = {0, 0, 1, 0, 1, 1, 0, 1};
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, kCorners);
  glTexCoordPointer(2, GL_FLOAT, 0, kTexels);
  // The upload's own copy runs at the first draw.
  glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, kTriangleLists[0].indices.data());
  for (const TriangleListCase& c : kTriangleLists) {
    glClearColor(kBackground[0] / 255.0f, kBackground[1] / 255.0f, kBackground[2] / 255.0f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    const uint64_t moved = CounterDuring("blockCopies", [&] {
      glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, c.indices.data());
      glFinish();
    });
    EXPECT_EQ(moved != 0, c.movedAsBlocks) << c.name;
    const Picture picture = readBuffer();
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        for (int channel = 0; channel < 4; ++channel)
          ASSERT_EQ(picture.bytes[(size_t(y) * kWidth + x) * 4 + channel],
                    Covers(c.indices, x, y) ? Texel(x, y, channel) : kBackground[channel])
              << c.name << " " << x << "," << y << " channel " << channel;
  }
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
  GL_PROC(DeleteFramebuffersEXT)(1, &framebuffer);
  glDeleteTextures(2, textures);
}

/// glCopyPixels from the lower half of the window to the upper half. The window's rectangle goes to a temporary
/// first, a copy as it stands every time; the draw from there is moved only where nothing changes its texels.
struct PixelCopyCase {
  const char* name;
  uint64_t movedAsBlocks;
  void (*setUp)();
  int width = kWidth, height = kHeight / 2;  ///< Of the rectangle copied.
  uint8_t (*expected)(const std::vector<uint8_t>& lower, int x, int y, int c);
};

uint8_t Below(const std::vector<uint8_t>& lower, int x, int y, int c) {
  return lower[(size_t(y) * kWidth + x) * 4 + c];
}

const PixelCopyCase kPixelCopies[] = {
    {"aCopy", 2, [] {}, kWidth, kHeight / 2, Below},
    {"upsideDown", 2, [] { glPixelZoom(1, -1); }, kWidth, kHeight / 2,
     [](const std::vector<uint8_t>& lower, int x, int y, int c) { return Below(lower, x, kHeight / 2 - 1 - y, c); }},
    {"zoomed", 1, [] { glPixelZoom(2, 2); }, kWidth / 2, kHeight / 4,
     [](const std::vector<uint8_t>& lower, int x, int y, int c) { return Below(lower, x / 2, y / 2, c); }},
    {"blended", 1,
     [] {
       glEnable(GL_BLEND);
       glBlendFunc(GL_ONE, GL_ONE);
     },
     kWidth, kHeight / 2,
     [](const std::vector<uint8_t>& lower, int x, int y, int c) {
       return static_cast<uint8_t>(std::min(255, Below(lower, x, y, c) + kBackground[c]));
     }},
    {"masked", 1, [] { glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE); }, kWidth, kHeight / 2,
     [](const std::vector<uint8_t>& lower, int x, int y, int c) {
       return c == 1 ? kBackground[1] : Below(lower, x, y, c);
     }},
};

/// Both generations' models recognise their own copy programs.
class PixelCopies : public GlTest,
                    public testing::WithParamInterface<std::tuple<PixelCopyCase, std::pair<const char*, const char*>>> {
 protected:
  PixelCopies() {
    options.adapter = std::get<1>(GetParam()).first;
    options.width = kWidth;
    options.height = kHeight;
  }
};

TEST_P(PixelCopies, GiveThePixelsTheyCopyWhicheverRoadTheyTake) {
  const PixelCopyCase& c = std::get<0>(GetParam());
  ClearTo({kBackground[0] / 255.0f, kBackground[1] / 255.0f, kBackground[2] / 255.0f, 1});
  glRasterPos2f(-1, -1);
  glDrawPixels(kWidth, kHeight / 2, GL_RGBA, GL_UNSIGNED_BYTE, kImage.data());
  const Picture before = readBuffer();
  const std::vector<uint8_t> lower(before.bytes.begin(), before.bytes.begin() + kWidth * kHeight / 2 * 4);
  c.setUp();
  GLfloat zoom = 1;
  glGetFloatv(GL_ZOOM_Y, &zoom);
  glRasterPos2f(-1, zoom < 0 ? 1 : 0);
  glFinish();
  const uint64_t moved = CounterDuring("blockCopies", [&] {
    glCopyPixels(0, 0, c.width, c.height, GL_COLOR);
    glFinish();
  });
  EXPECT_EQ(moved, c.movedAsBlocks);
  const Picture picture = readBuffer();
  EXPECT_TRUE(std::equal(lower.begin(), lower.end(), picture.bytes.begin())) << "the lower half changed";
  for (int y = 0; y < kHeight / 2; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int channel = 0; channel < 4; ++channel)
        ASSERT_EQ(picture.bytes[(size_t(y + kHeight / 2) * kWidth + x) * 4 + channel], c.expected(lower, x, y, channel))
            << x << "," << y << " channel " << channel;
}

/// The Yolt chip, and a Vorn chip of each pixel-unit class.
constexpr std::pair<const char*, const char*> kCopyChips[] = {
    {"yolt", "Yolt"}, {"44:0", "VornBase"}, {"56:1", "VornExtended"}, {"60:4", "VornUnified"}};

INSTANTIATE_TEST_SUITE_P(, PixelCopies,
                         testing::Combine(testing::ValuesIn(kPixelCopies), testing::ValuesIn(kCopyChips)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "On" + std::get<1>(info.param).second;
                         });

INSTANTIATE_TEST_SUITE_P(, TexelCopies, testing::ValuesIn(kCases), [](const auto& info) { return info.param.name; });

/// The window's buffers are padded to a wider pitch than the window.
class NarrowWindowSwaps : public GlTest, public testing::WithParamInterface<const char*> {
 protected:
  NarrowWindowSwaps() {
    options.adapter = GetParam();
    options.width = 64;
    options.height = 24;
  }
};

TEST_P(NarrowWindowSwaps, ShowTheBackBufferAsItIs) {
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, kImage.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glEnable(GL_TEXTURE_2D);
  glRectf(-1, -1, 1, 1);
  const Picture drawn = readBuffer();
  const uint64_t moved = CounterDuring("blockCopies", [&] {
    ASSERT_TRUE(SwapBuffers(dc));
    glFinish();
  });
  EXPECT_EQ(readScreen(), drawn);
  EXPECT_NE(moved, 0u);
}

INSTANTIATE_TEST_SUITE_P(, NarrowWindowSwaps, testing::Values("yolt", "70:2", "vorn"), [](const auto& info) {
  const std::string adapter = info.param;
  return adapter == "yolt" ? "withoutCopyEngine" : adapter == "vorn" ? "onVorn" : "withCopyEngine";
});

}  // namespace
}  // namespace vek::test
