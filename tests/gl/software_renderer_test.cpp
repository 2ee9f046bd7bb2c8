#include <cmath>
#include <string_view>
#include <vector>

#include "support/gl_fixture.h"

namespace vek::test {
namespace {

constexpr GLbitfield kAllBuffers = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;

/// One unit to a pixel, with z as the depth.
void UseWindowCoordinates() {
  glOrtho(0, 64, 0, 64, 0, -1);
  ClearTo(kBlack, kAllBuffers);
}

void Rectangle(float left, float right, float depth, const Color& color) {
  glColor4fv(color.data());
  glBegin(GL_QUADS);
  for (const auto& [x, y] : {std::pair(left, 0.0f), {right, 0.0f}, {right, 64.0f}, {left, 64.0f}})
    glVertex3f(x, y, depth);
  glEnd();
}

/// The rectangle's colour added to what is there.
void AddRectangle(float left, float right, const Color& color) {
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  Rectangle(left, right, 0, color);
  glDisable(GL_BLEND);
}

struct FallbackWindow {
  const char* name;
  const char* adapter;
  int samples;
};

/// A buffer with one sample is locked; one with several is read and written through the GPU, or its depth by the
/// processor where the layer reaches every sample: the older generation's plain and large layouts. The unified
/// generation clears a whole depth buffer through its companions alone.
constexpr FallbackWindow kFallbackWindows[] = {{"singleSample", "yolt", 1},
                                               {"singleSampleVornUnified", "60:4", 1},
                                               {"multisampled", "yolt", 4},
                                               {"multisampledVornBase", "44:0", 4},
                                               {"multisampledVornExtended", "56:1", 4},
                                               {"multisampledVornUnified", "60:4", 4}};

class Fallback : public GlTest, public testing::WithParamInterface<FallbackWindow> {
 protected:
  Fallback() {
    options.adapter = GetParam().adapter;
    if (const int samples = GetParam().samples; samples > 1)
      options.format = {WGL_SAMPLES_ARB, samples, WGL_DEPTH_BITS_ARB, 24, WGL_STENCIL_BITS_ARB, 8};
  }
};

/// A texture with a border, which only the software renderer samples: draws with it enabled go there. Only the border
/// is white, and the coordinates lie on it, so the texture leaves the colour as it is.
void BindBorderedTexture() {
  std::array<uint8_t, 16> texels;
  texels.fill(255);
  texels[5] = texels[6] = texels[9] = texels[10] = 0;
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, 4, 4, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE, texels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
  glTexCoord2f(-1, 0.5f);
}

TEST_P(Fallback, InterleavesWithTheGpuOnOneDepthBuffer) {
  BindBorderedTexture();
  UseWindowCoordinates();
  glEnable(GL_DEPTH_TEST);
  Rectangle(0, 16, 0.25f, kRed);
  glPixelStorei(GL_PACK_SKIP_ROWS, 1000);
  glPixelTransferf(GL_DEPTH_SCALE, 0);
  glReadBuffer(GL_FRONT);
  glEnable(GL_TEXTURE_2D);
  Rectangle(8, 32, 0.5f, kGreen);
  glDisable(GL_TEXTURE_2D);
  Rectangle(0, 48, 0.75f, kBlue);
  glFinish();

  GLint readBuffer = 0;
  glGetIntegerv(GL_READ_BUFFER, &readBuffer);
  EXPECT_EQ(readBuffer, GL_FRONT);
  glPixelStorei(GL_PACK_SKIP_ROWS, 0);
  glReadBuffer(GL_BACK);
  EXPECT_TRUE(Shows(this->readBuffer(), [](int x, int) {
    return x < 16 ? kRed : x < 32 ? kGreen : x < 48 ? kBlue : kBlack;
  }));
}

TEST_P(Fallback, LeavesEveryPixelThatItDoesNotDraw) {
  // The GPU's slanted edges leave pixels whose samples differ, which a second pass over them shows.
  const auto gpuTriangle = [](const Color& color) {
    glColor4fv(color.data());
    glBegin(GL_TRIANGLES), glVertex2f(16, 3), glVertex2f(48, 20), glVertex2f(24, 61), glEnd();
  };
  UseWindowCoordinates();
  gpuTriangle(kBlue);
  gpuTriangle(kRed);
  const Picture gpuAlone = readBuffer();

  // Two bars in software on either side of the triangle, in the rows that it crosses.
  ClearTo(kBlack, kAllBuffers);
  gpuTriangle(kBlue);
  BindBorderedTexture();
  glEnable(GL_TEXTURE_2D);
  glColor4fv(kGreen.data());
  glBegin(GL_QUADS);
  for (const float left : {4.0f, 52.0f})
    for (const auto& [x, y] : {std::pair(left, 9.0f), {left + 8, 9.0f}, {left + 8, 51.0f}, {left, 51.0f}})
      glVertex2f(x, y);
  glEnd();
  glDisable(GL_TEXTURE_2D);
  gpuTriangle(kRed);

  EXPECT_TRUE(Shows(
      readBuffer(),
      [&](int x, int y) {
        const bool inBar = y >= 9 && y < 51 && ((x >= 4 && x < 12) || (x >= 52 && x < 60));
        return inBar ? kGreen : gpuAlone.at(x, y);
      },
      0));
}

/// What a pixel holds after something that comes between two software draws.
struct Held {
  Color color;
  float depth;
};

/// Each runs on a window whose pixels are all red at depth 0.5, and says what it leaves in column x.
struct Between {
  const char* name;
  void (*does)();
  Held (*leaves)(int x);
};

void ClearDepthTo(double depth) {
  glClearDepth(depth);
  glClear(GL_DEPTH_BUFFER_BIT);
  glClearDepth(1);
}

const Between kBetween[] = {
    {"nothing", [] {},
     [](int) {
       return Held{kRed, 0.5f};
     }},
    {"aRead", [] { ReadPixel(3, 3); },
     [](int) {
       return Held{kRed, 0.5f};
     }},
    {"aGpuDraw", [] { Rectangle(0, 32, 0.25f, kGreen); },
     [](int x) {
       return x < 32 ? Held{kGreen, 0.25f} : Held{kRed, 0.5f};
     }},
    {"aGpuDrawOfDepthAlone",
     [] {
       glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
       Rectangle(0, 32, 0.25f, kGreen);
       glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
     },
     [](int x) {
       return Held{kRed, x < 32 ? 0.25f : 0.5f};
     }},
    {"aColourClear", [] { ClearTo(kGreen); },
     [](int) {
       return Held{kGreen, 0.5f};
     }},
    {"aFarDepthClear", [] { ClearDepthTo(1); },
     [](int) {
       return Held{kRed, 1};
     }},
    {"aNearDepthClear", [] { ClearDepthTo(0.25); },
     [](int) {
       return Held{kRed, 0.25f};
     }},
    {"aScissoredClear",
     [] {
       glEnable(GL_SCISSOR_TEST);
       glScissor(0, 0, 32, 64);
       ClearTo(kGreen, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
       glDisable(GL_SCISSOR_TEST);
     },
     [](int x) {
       return x < 32 ? Held{kGreen, 1} : Held{kRed, 0.5f};
     }},
    {"pixelsDrawn",
     [] {
       const std::vector<uint32_t> green(16 * 64, 0xFF00FF00u);
       glDisable(GL_DEPTH_TEST);
       glRasterPos2i(0, 0);
       glDrawPixels(16, 64, GL_RGBA, GL_UNSIGNED_BYTE, green.data());
       glEnable(GL_DEPTH_TEST);
     },
     [](int x) {
       return Held{x < 16 ? kGreen : kRed, 0.5f};
     }},
};

TEST_P(Fallback, ASoftwareDrawSeesWhatCameSinceTheOneBefore) {
  BindBorderedTexture();
  UseWindowCoordinates();
  glEnable(GL_DEPTH_TEST);
  const auto softwareRectangle = [](float depth, const Color& color) {
    glEnable(GL_TEXTURE_2D);
    Rectangle(0, 64, depth, color);
    glDisable(GL_TEXTURE_2D);
  };
  for (const Between& between : kBetween) {
    SCOPED_TRACE(between.name);
    ClearTo(kBlack, kAllBuffers);
    softwareRectangle(0.5f, kRed);
    between.does();
    // Blue goes onto what is there wherever it lies nearer.
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    softwareRectangle(0.375f, kBlue);
    glDisable(GL_BLEND);
    EXPECT_TRUE(Shows(readBuffer(), [&](int x, int) {
      const Held held = between.leaves(x);
      return held.depth > 0.375f ? Color{held.color[0], held.color[1], 1, 1} : held.color;
    }));
  }
}

INSTANTIATE_TEST_SUITE_P(Windows, Fallback, testing::ValuesIn(kFallbackWindows),
                         [](const auto& info) { return std::string(info.param.name); });

class SoftwareRenderer : public GlTest {
 protected:
  SoftwareRenderer() { options.privateSettings = "<pickSoftwareICD>1</pickSoftwareICD>"; }
};

/// A texture that a framebuffer draws into gets texels on the way between two draws; the second draw blends onto them.
TEST_F(SoftwareRenderer, ADrawIntoATextureSeesTheTexelsGivenSinceTheDrawBefore) {
  constexpr GLuint kTarget = 1, kFramebuffer = 1;
  const std::vector<uint32_t> green(32 * 64, 0xFF00FF00u);
  const struct {
    const char* name;
    void (*gives)(const std::vector<uint32_t>& green);
  } kWriters[] = {
      {"nothing", [](const std::vector<uint32_t>&) {}},
      {"subImage",
       [](const std::vector<uint32_t>& texels) {
         glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 32, 64, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
       }},
      {"copyFromTheWindow",
       [](const std::vector<uint32_t>&) {
         GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
         ClearTo(kGreen);
         glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 32, 64);
         GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, kFramebuffer);
       }},
  };
  glBindTexture(GL_TEXTURE_2D, kTarget);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, kFramebuffer);
  GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, kTarget, 0);
  glViewport(0, 0, 64, 64);
  glOrtho(0, 64, 0, 64, 0, -1);
  for (const auto& writer : kWriters) {
    SCOPED_TRACE(writer.name);
    ClearTo(kBlack);
    Rectangle(0, 64, 0, kRed);
    writer.gives(green);
    AddRectangle(0, 64, kBlue);
    const bool written = writer.name != std::string_view("nothing");
    EXPECT_TRUE(Shows(readBuffer(), [&](int x, int) {
      return written && x < 32 ? Color{0, 1, 1, 1} : Color{1, 0, 1, 1};
    }));
  }
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
}

/// A box that glTexSubImage2D writes, of texels whose values follow from `seed`. A width of 0 gives the whole image
/// again with glTexImage2D.
struct BoxWrite {
  int x, y, width, height;
  int seed;
};

struct SampledImageCase {
  const char* name;
  GLint internalFormat;
  GLenum format;
  int channels;
  /// The level that is drawn, one texel to a pixel.
  int level;
  std::vector<std::vector<BoxWrite>> rounds;
};

/// Rows of three texels, each a step up and across from the one before.
std::vector<BoxWrite> Staircase(int count) {
  std::vector<BoxWrite> boxes;
  for (int i = 0; i < count; ++i) boxes.push_back({i, 63 - i, 3, 1, 10 + i});
  return boxes;
}

/// Boxes one after another between draws, several between two draws, more than the renderer follows one by one, and
/// a box after the whole image was given again.
const SampledImageCase kSampledImages[] = {
    {"rgba", GL_RGBA8, GL_RGBA, 4, 0, {{{3, 5, 16, 16, 1}}, {{40, 0, 24, 7, 2}}, {{0, 60, 64, 4, 3}}}},
    {"severalBoxes", GL_RGBA8, GL_RGBA, 4, 0, {{{0, 0, 8, 8, 4}, {4, 4, 8, 8, 5}}, {{9, 9, 1, 1, 7}}}},
    {"moreBoxesThanAreFollowed", GL_RGBA8, GL_RGBA, 4, 0, {Staircase(40)}},
    {"wholeImageGivenAgain", GL_RGBA8, GL_RGBA, 4, 0, {{{2, 2, 4, 4, 8}, {0, 0, 0, 0, 9}}, {{30, 20, 5, 5, 11}}}},
    {"luminance", GL_LUMINANCE8, GL_LUMINANCE, 1, 0, {{{7, 9, 20, 3, 12}}, {{0, 0, 64, 64, 13}}}},
    {"srgb", GL_SRGB8_ALPHA8_EXT, GL_RGBA, 4, 0, {{{12, 40, 9, 9, 14}}}},
    {"secondLevel", GL_RGBA8, GL_RGBA, 4, 1, {{{1, 2, 10, 10, 15}}, {{20, 0, 12, 32, 16}}}},
};

uint8_t TexelValue(int seed, int x, int y, int channel) {
  return static_cast<uint8_t>(x * 7 + y * 13 + channel * 29 + seed * 41);
}

/// What a draw samples follows every box written into the image since the draw before, however many there were.
TEST_F(SoftwareRenderer, EachDrawSamplesTheBoxesWrittenSinceTheDrawBefore) {
  for (const SampledImageCase& c : kSampledImages) {
    SCOPED_TRACE(c.name);
    const int side = 64 >> c.level;
    std::vector<uint8_t> model(size_t(side) * side * c.channels);
    const auto fill = [&](const BoxWrite& box) {
      std::vector<uint8_t> texels;
      for (int y = box.y; y < box.y + box.height; ++y)
        for (int x = box.x; x < box.x + box.width; ++x)
          for (int channel = 0; channel < c.channels; ++channel) {
            const uint8_t value = channel == 3 ? uint8_t{255} : TexelValue(box.seed, x, y, channel);
            texels.push_back(value);
            model[(size_t(y) * side + x) * c.channels + channel] = value;
          }
      return texels;
    };
    const auto give = [&](const BoxWrite& box) {
      if (box.width != 0) {
        const std::vector<uint8_t> texels = fill(box);
        glTexSubImage2D(GL_TEXTURE_2D, c.level, box.x, box.y, box.width, box.height, c.format, GL_UNSIGNED_BYTE,
                        texels.data());
        return;
      }
      const std::vector<uint8_t> texels = fill({0, 0, side, side, box.seed});
      glTexImage2D(GL_TEXTURE_2D, c.level, c.internalFormat, side, side, 0, c.format, GL_UNSIGNED_BYTE, texels.data());
    };
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    for (int level = 0; level <= c.level; ++level) {
      const std::vector<uint8_t> zeros(size_t(64 >> level) * (64 >> level) * c.channels);
      glTexImage2D(GL_TEXTURE_2D, level, c.internalFormat, 64 >> level, 64 >> level, 0, c.format, GL_UNSIGNED_BYTE,
                   zeros.data());
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, c.level);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, c.level);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    give({0, 0, 0, 0, 0});
    glEnable(GL_TEXTURE_2D);
    glViewport(0, 0, side, side);
    const auto expected = [&](int x, int y) {
      const uint8_t* texel = &model[(size_t(y) * side + x) * c.channels];
      // Luminance reaches red, green and blue alike.
      Color color{1, 1, 1, 1};
      for (int channel = 0; channel < 3; ++channel) color[channel] = texel[c.channels == 4 ? channel : 0] / 255.0f;
      if (c.internalFormat == GL_SRGB8_ALPHA8_EXT)
        for (int channel = 0; channel < 3; ++channel)
          color[channel] =
              color[channel] <= 0.04045f ? color[channel] / 12.92f : std::pow((color[channel] + 0.055f) / 1.055f, 2.4f);
      return color;
    };
    const auto drawAndCheck = [&] {
      glBegin(GL_QUADS);
      for (const auto& [s, t] : {std::pair(0.0f, 0.0f), {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}}) {
        glTexCoord2f(s, t);
        glVertex2f(2 * s - 1, 2 * t - 1);
      }
      glEnd();
      return Shows(ReadPicture(side, side), expected, 2.5f / 255);
    };
    ASSERT_TRUE(drawAndCheck());
    for (size_t round = 0; round < c.rounds.size(); ++round) {
      SCOPED_TRACE(round);
      for (const BoxWrite& box : c.rounds[round]) give(box);
      ASSERT_TRUE(drawAndCheck());
    }
    glDisable(GL_TEXTURE_2D);
    glDeleteTextures(1, &texture);
  }
}

/// What comes between two draws into a buffer: the second finds the buffer as it is then, though the renderer keeps
/// what it set up for the buffer from one draw to the next.
struct BetweenDraws {
  const char* name;
  /// Into a texture of this size and format, attached to a framebuffer object; 0 for the window.
  GLint format;
  void (*between)(HWND window);
  /// The width and height that the second draw finds.
  int width, height;
  /// What lies under the second draw, by column.
  Color (*under)(int x);
};

constexpr GLuint kFirstTarget = 1, kSecondTarget = 2, kTargetFramebuffer = 1;

/// Binds `texture` as the framebuffer object's only colour buffer, filled with `fill` at `side` pixels a side.
void AttachTexture(GLuint texture, GLint format, int side, const Color& fill) {
  const std::vector<Color> texels(size_t(side) * side, fill);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, format, side, side, 0, GL_RGBA, GL_FLOAT, texels.data());
  GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture, 0);
}

Color RedOnTheLeft(int x) { return x < 40 ? kRed : kBlack; }

const BetweenDraws kBetweenDraws[] = {
    {"nothing", 0, [](HWND) {}, 64, 64, RedOnTheLeft},
    {"aClear", 0, [](HWND) { ClearTo(kGreen, GL_COLOR_BUFFER_BIT); }, 64, 64, [](int) { return kGreen; }},
    {"aReadBack", 0,
     [](HWND) {
       std::vector<uint8_t> pixels(64 * 64 * 4);
       glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
     },
     64, 64, RedOnTheLeft},
    {"aMemoryMove", 0,
     [](HWND) {
       for (int i = 0; i < 3; ++i) vekScriptSubmitAnswer(VEK_ANSWER_MEMORY_MOVED);
       glFinish();
     },
     64, 64, RedOnTheLeft},
    {"aSmallerWindow", 0,
     [](HWND window) {
       vekMoveWindow(window, 40, 30, 48, 40);
       ClearTo(kBlack, GL_COLOR_BUFFER_BIT);
     },
     48, 40, [](int) { return kBlack; }},
    {"theSameTexture", GL_RGBA8, [](HWND) {}, 64, 64, RedOnTheLeft},
    {"texelsGivenToTheTexture", GL_RGBA8,
     [](HWND) {
       const std::vector<Color> green(64 * 64, kGreen);
       glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 64, 64, GL_RGBA, GL_FLOAT, green.data());
     },
     64, 64, [](int) { return kGreen; }},
    {"anotherTexture", GL_RGBA8, [](HWND) { AttachTexture(kSecondTarget, GL_RGBA8, 64, kGreen); }, 64, 64,
     [](int) { return kGreen; }},
    {"aSmallerTexture", GL_RGBA8, [](HWND) { AttachTexture(kSecondTarget, GL_RGBA8, 40, kGreen); }, 40, 40,
     [](int) { return kGreen; }},
    {"theTextureInAnotherFormat", GL_RGBA8, [](HWND) { AttachTexture(kFirstTarget, GL_RGBA16F_ARB, 64, kGreen); }, 64,
     64, [](int) { return kGreen; }},
};

/// On one thread the buffers go back as the draw ends, and on several by stripes of rows as they finish.
TEST_F(SoftwareRenderer, EachDrawFindsItsBufferAsItIsNow) {
  for (const unsigned workers : {1u, 4u}) {
    vekSetGpuWorkers(workers);
    for (const BetweenDraws& c : kBetweenDraws) {
      SCOPED_TRACE(testing::Message() << c.name << " with " << workers << " workers");
      if (c.format != 0) {
        GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, kTargetFramebuffer);
        AttachTexture(kFirstTarget, c.format, 64, kBlack);
      }
      glLoadIdentity();
      UseWindowCoordinates();
      Rectangle(0, 40, 0, kRed);
      c.between(window);
      // Blue goes onto what is there, over some of the columns that the first draw covered and none of the first 32,
      // which it leaves as they are.
      AddRectangle(32, 64, kBlue);
      EXPECT_TRUE(Shows(ReadPicture(c.width, c.height), [&](int x, int) {
        const Color under = c.under(x);
        return x >= 32 ? Color{under[0], under[1], 1, 1} : under;
      }));
      GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
      vekMoveWindow(window, options.x, options.y, options.width, options.height);
    }
  }
  vekSetGpuWorkers(0);
  glDeleteTextures(1, &kFirstTarget);
  glDeleteTextures(1, &kSecondTarget);
}

/// A depth-tested draw finds the depths as they are, whatever changed them since the draw before: the renderer takes
/// again the copy of the depth buffer that the draw before left only while nothing has named the buffer or the
/// companions that clear and compress it.
TEST_F(SoftwareRenderer, EachDepthTestedDrawFindsTheDepthsAsTheyAreNow) {
  const struct {
    const char* name;
    void (*between)();
    /// The columns where the depths lie farther than the second draw after it, which it then covers.
    bool (*far)(int x);
  } kCases[] = {
      {"nothing", [] {}, [](int x) { return x >= 40; }},
      {"aReadBack",
       [] {
         std::vector<float> depths(64 * 64);
         glReadPixels(0, 0, 64, 64, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
       },
       [](int x) { return x >= 40; }},
      {"aClear", [] { glClear(GL_DEPTH_BUFFER_BIT); }, [](int) { return true; }},
      {"aClearToANearerDepth",
       [] {
         glClearDepth(0.6);
         glClear(GL_DEPTH_BUFFER_BIT);
         glClearDepth(1);
       },
       [](int) { return false; }},
      {"aScissoredClear",
       [] {
         glEnable(GL_SCISSOR_TEST);
         glScissor(20, 0, 44, 64);
         glClear(GL_DEPTH_BUFFER_BIT);
         glDisable(GL_SCISSOR_TEST);
       },
       [](int x) { return x >= 20; }},
      {"depthsDrawn",
       [] {
         const std::vector<float> far(20 * 64, 1);
         glDepthFunc(GL_ALWAYS);
         glRasterPos2i(0, 0);
         glDrawPixels(20, 64, GL_DEPTH_COMPONENT, GL_FLOAT, far.data());
         glDepthFunc(GL_LESS);
       },
       [](int x) { return x < 20 || x >= 40; }},
      {"depthsCopied",
       [] {
         glDepthFunc(GL_ALWAYS);
         glRasterPos2i(0, 0);
         glCopyPixels(44, 0, 20, 64, GL_DEPTH);
         glDepthFunc(GL_LESS);
       },
       [](int x) { return x < 20 || x >= 40; }},
  };
  for (const unsigned workers : {1u, 4u}) {
    vekSetGpuWorkers(workers);
    for (const auto& c : kCases) {
      SCOPED_TRACE(testing::Message() << c.name << " with " << workers << " workers");
      glLoadIdentity();
      UseWindowCoordinates();
      glEnable(GL_DEPTH_TEST);
      Rectangle(0, 40, 0.5f, kRed);
      c.between();
      // Nearer than the cleared depth and farther than the red rectangle's.
      Rectangle(0, 64, 0.7f, kBlue);
      glDisable(GL_DEPTH_TEST);
      EXPECT_TRUE(Shows(readBuffer(), [&](int x, int) { return c.far(x) ? kBlue : x < 40 ? kRed : kBlack; }));
    }
  }
  vekSetGpuWorkers(0);
}

/// Draws that test and write the depth only leave the stencil as it is, across the edges of the pieces and micro tiles
/// that the renderer reads together; stencils drawn by pixels while the depth test is on still arrive.
TEST_F(SoftwareRenderer, DepthTestedDrawsKeepTheStencilThatTheyDoNotTest) {
  struct Quad {
    int left, bottom, side;
    float depth;
  };
  // Across columns 8, 32 and 40 and rows 8, 16, 31 and 32, and one over another.
  const Quad kQuads[] = {{6, 5, 5, 0.5f}, {29, 14, 6, 0.25f}, {37, 28, 7, 0.75f}, {30, 30, 4, 0.5f}, {48, 58, 6, 0}};
  const auto drawnAt = [&](int x, int y) -> const Quad* {
    const Quad* nearest = nullptr;
    for (const Quad& quad : kQuads) {
      const bool inside =
          x >= quad.left && x < quad.left + quad.side && y >= quad.bottom && y < quad.bottom + quad.side;
      if (inside && (!nearest || quad.depth < nearest->depth)) nearest = &quad;
    }
    return nearest;
  };
  const auto stencilAt = [](int x, int) -> uint8_t { return x < 4 ? 0x33 : x >= 10 && x < 50 ? 0x5A : 0; };
  for (const unsigned workers : {1u, 4u}) {
    SCOPED_TRACE(testing::Message() << workers << " workers");
    vekSetGpuWorkers(workers);
    glLoadIdentity();
    UseWindowCoordinates();
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 0x5A, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    Rectangle(10, 50, 1, kWhite);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_STENCIL_TEST);

    glEnable(GL_DEPTH_TEST);
    for (const Quad& quad : kQuads) {
      glColor3f(quad.depth, 1, 0);
      glRectf(static_cast<float>(quad.left), static_cast<float>(quad.bottom), static_cast<float>(quad.left + quad.side),
              static_cast<float>(quad.bottom + quad.side));
    }
    const std::vector<uint8_t> stencils(4 * 64, 0x33);
    glRasterPos2i(0, 0);
    glDrawPixels(4, 64, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencils.data());
    glDisable(GL_DEPTH_TEST);

    std::vector<uint8_t> readStencils(64 * 64);
    glReadPixels(0, 0, 64, 64, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, readStencils.data());
    int wrong = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x)
        if (readStencils[y * 64 + x] != stencilAt(x, y) && wrong++ < 4)
          ADD_FAILURE() << "stencil at " << x << ", " << y << ": " << int{readStencils[y * 64 + x]};
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(Shows(readBuffer(), [&](int x, int y) {
      const Quad* quad = drawnAt(x, y);
      return quad ? Color{quad->depth, 1, 0, 1} : kBlack;
    }));
  }
  vekSetGpuWorkers(0);
}

/// A colour that owes nothing to the one there is stored without reading it; a write mask or a logic operation reads
/// it, as blending does.
TEST_F(SoftwareRenderer, MasksAndLogicOperationsKeepWhatTheColorThereGivesThem) {
  const struct {
    const char* name;
    void (*set)();
    Color drawn, shown;
  } kCases[] = {
      {"nothing", [] {}, kBlue, kBlue},
      {"aWriteMask", [] { glColorMask(GL_FALSE, GL_TRUE, GL_TRUE, GL_TRUE); }, kBlue, {1, 0, 1, 1}},
      {"aLogicOperation",
       [] {
         glEnable(GL_COLOR_LOGIC_OP);
         glLogicOp(GL_XOR);
       },
       {1, 1, 0, 1},
       {0, 1, 0, 0}},
  };
  UseWindowCoordinates();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Rectangle(0, 64, 0, kRed);
    c.set();
    Rectangle(0, 64, 0, c.drawn);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_COLOR_LOGIC_OP);
    EXPECT_TRUE(IsFilled(readBuffer(), c.shown));
  }
}

TEST_F(SoftwareRenderer, AMeshCoversEachPixelOnce) {
  UseWindowCoordinates();
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  glColor4f(0.25f, 0, 0, 0);
  // The hub lies on a pixel's centre, and every triangle is clipped.
  glBegin(GL_TRIANGLE_FAN);
  glVertex2f(20.5f, 30.5f);
  for (int i = 0; i <= 104; ++i)
    glVertex2d(20.5 + 90 * std::cos(i % 104 * M_PI / 52), 30.5 + 90 * std::sin(i % 104 * M_PI / 52));
  glEnd();
  glBegin(GL_TRIANGLE_STRIP);
  for (int i = 0; i < 140; ++i) glVertex2f(i / 2 - 2.5f, i % 2 * 64);
  glEnd();
  EXPECT_TRUE(IsFilled(readBuffer(), {0.5f, 0, 0, 1}));
}

TEST_F(SoftwareRenderer, SmoothPrimitivesHaveTheirCoverage) {
  UseWindowCoordinates();
  for (const GLenum smoothing : {GL_POINT_SMOOTH, GL_LINE_SMOOTH, GL_POLYGON_SMOOTH}) glEnable(smoothing);
  glBegin(GL_POINTS), glVertex2f(5.5f, 5.5f), glEnd();
  glBegin(GL_LINES), glVertex2f(10, 20.25f), glVertex2f(30, 20.25f), glEnd();
  glBegin(GL_TRIANGLES), glVertex2f(40.5f, 10), glVertex2f(60, 30), glVertex2f(40.5f, 50), glEnd();
  EXPECT_PIXEL(5, 5, {1, 1, 1, 0.75f});
  EXPECT_PIXEL(15, 20, {1, 1, 1, 0.75f});
  EXPECT_PIXEL(15, 19, {1, 1, 1, 0.25f});
  EXPECT_PIXEL(40, 30, {1, 1, 1, 0.5f});
  EXPECT_PIXEL(45, 30, kWhite);
}

TEST_F(SoftwareRenderer, AnOutlineHasNoSeamAndKeepsItsEdgeFlags) {
  UseWindowCoordinates();
  glPolygonMode(GL_FRONT, GL_LINE);
  glBegin(GL_POLYGON);
  for (int i = 0; i < 50; ++i) glVertex2f(8.5f + i, 8.5f);
  glEdgeFlag(GL_FALSE), glVertex2f(57.5f, 40.5f);
  glEdgeFlag(GL_TRUE), glVertex2f(8.5f, 40.5f);
  glEnd();
  EXPECT_TRUE(Shows(readBuffer(), [](int x, int y) {
    const bool drawn = (y == 8 && x >= 8 && x <= 57) || (x == 57 && y >= 8 && y < 40) || (x == 8 && y >= 8 && y <= 40);
    return drawn ? kWhite : kBlack;
  }));
}

TEST_F(SoftwareRenderer, HostileVerticesAndIndicesHarmNothing) {
  const float vertices[] = {NAN, 0, 0, 1,      1e38f,    -1e38f, 0, 1, 0,  0,    0, 0,
                            1,   1, 0, 1e-38f, INFINITY, 1,      0, 1, -1, 0.5f, 0, 1};
  const uint32_t indices[] = {0, 1, 2, 3, 4, 5, 1, 3, 5, 2, 100'000, 5};
  GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 1);
  GL_PROC(BufferData)(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STATIC_DRAW);
  glVertexPointer(4, GL_FLOAT, 0, nullptr);
  glTexCoordPointer(4, GL_FLOAT, 0, nullptr);
  for (const GLenum array : {GL_VERTEX_ARRAY, GL_TEXTURE_COORD_ARRAY}) glEnableClientState(array);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, indices);
  glEnable(GL_TEXTURE_2D);
  for (GLenum mode = GL_POINTS; mode <= GL_POLYGON; ++mode)
    glDrawElements(mode, std::size(indices), GL_UNSIGNED_INT, indices);
  ClearTo(kGreen);
  EXPECT_TRUE(IsFilled(readBuffer(), kGreen));
}

}  // namespace
}  // namespace vek::test
