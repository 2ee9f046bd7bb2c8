#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

#include "support/gl_fixture.h"

namespace vek::test {
namespace {

struct ResolveCase {
  const char* name;
  int samples;
  const char* adapter = "yolt";
  const char* privateSettings = "";
  const char* registry = "";
  /// The filter reaches into the neighbouring pixels.
  bool spreads = false;
};

/// Only the first chips of the generation resolve under a mask.
constexpr const char* kMaskingChip = "70:2";

const ResolveCase kCases[] = {
    {"Two", 2},
    {"Four", 4},
    {"Eight", 8},
    {"Masked", 4, kMaskingChip},
    {"Unmasked", 4, kMaskingChip, "<ResolveFlags>0x400</ResolveFlags>"},
    {"ByProgram", 8, "yolt", "<ResolveFlags>0x800</ResolveFlags>"},
    {"NarrowTent", 2, "yolt", "", "ACE = text:1\nAAF = text:1\n", true},
    {"WideTent", 4, "yolt", "", "ACE = text:1\nAAF = text:2\n", true},
    {"MaskedWide", 4, kMaskingChip, "", "ACE = text:1\nAAF = text:3\n", true},
    {"VornBaseTwo", 2, "44:0"},
    {"VornBaseFour", 4, "44:0"},
    {"VornExtendedFour", 4, "56:1"},
    {"VornExtendedSix", 6, "56:1"},
    {"VornUnifiedTwo", 2, "60:4"},
    {"VornUnifiedFour", 4, "60:4"},
    {"VornUnifiedSix", 6, "60:4"},
};

/// White up to the middle of column 20 and to the top of row 39, as `DrawEdges` leaves it once resolved.
Color EdgeMean(int x, int y) {
  const float level = x > 20 || y >= 40 ? 0 : x == 20 ? 0.5f : 1;
  return Color{level, level, level, 1};
}

void DrawEdges() {
  ClearTo(kBlack);
  glOrtho(0, 64, 0, 64, -1, 1);
  glRectf(0, 0, 20.49f, 40);
}

/// The chip and the settings of a case.
class OnChip : public GlTest, public testing::WithParamInterface<ResolveCase> {
 protected:
  OnChip() {
    options.adapter = GetParam().adapter;
    options.privateSettings = GetParam().privateSettings;
    options.registry = GetParam().registry;
  }
};

/// A window of the case's samples.
class Resolve : public OnChip {
 protected:
  Resolve() { options.format = {WGL_SAMPLE_BUFFERS_ARB, 1, WGL_SAMPLES_ARB, GetParam().samples}; }
};

TEST_P(Resolve, EdgesBecomeTheMeanOfTheirSamples) {
  DrawEdges();
  const auto mean = EdgeMean;
  EXPECT_TRUE(Shows(readBuffer(), mean));

  SwapBuffers(dc);
  glFinish();
  const Picture shown = readScreen();
  if (!GetParam().spreads) {
    EXPECT_TRUE(Shows(shown, mean));
    return;
  }
  for (const auto& [x, y] : {std::pair(0, 0), std::pair(18, 38), std::pair(22, 10), std::pair(63, 63)})
    EXPECT_TRUE(IsColor(shown.at(x, y), mean(x, y))) << x << " " << y;
  EXPECT_NEAR(shown.at(20, 10)[0], 0.5, 0.15);
  EXPECT_NEAR(shown.at(10, 39)[0], 0.8, 0.19);
  EXPECT_NEAR(shown.at(10, 40)[0], 0.2, 0.19);
}

/// A pbuffer of the multisampled format reads back resolved, as the window does.
TEST_P(Resolve, PbuffersResolveAsWindowsDo) {
  const int attributes[] = {0};
  const HPBUFFERARB pbuffer =
      Proc<PFNWGLCREATEPBUFFERARBPROC>("wglCreatePbufferARB")(dc, pixelFormat, 64, 64, attributes);
  ASSERT_NE(pbuffer, nullptr);
  ASSERT_TRUE(wglMakeCurrent(Proc<PFNWGLGETPBUFFERDCARBPROC>("wglGetPbufferDCARB")(pbuffer), context));
  glViewport(0, 0, 64, 64);
  DrawEdges();
  EXPECT_TRUE(Shows(readBuffer(), EdgeMean));
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  EXPECT_TRUE(Proc<PFNWGLDESTROYPBUFFERARBPROC>("wglDestroyPbufferARB")(pbuffer));
}

/// A picture of depth and stencil in which no two columns of the quad have the same depth and no two rows the same
/// stencil value, so that a pixel read from another one's place shows. The quad's edges lie on pixel edges, so every
/// sample of a pixel holds the same values and the pixels along the edges have defined values too.
namespace pattern {

constexpr int kSide = 64;
bool InQuad(int x, int y) { return x >= 8 && x < 40 && y >= 8 && y < 32; }
float DepthAt(int x, int y) { return InQuad(x, y) ? float(x + 1) / 80 : 0.75f; }
GLubyte StencilAt(int, int y) { return GLubyte((y * 37 + 11) & 0xFF); }

/// The quad in white on black.
void Draw() {
  glClearDepth(0.75);
  glClearStencil(0);
  ClearTo(kBlack, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glOrtho(0, kSide, 0, kSide, -1, 1);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_ALWAYS);
  glBegin(GL_QUADS);
  for (int x = 8; x < 40; ++x) {
    const float z = 1 - 2 * DepthAt(x, 8);  // the window's depth is (1 - z) / 2
    for (const auto& [cornerX, cornerY] :
         {std::pair(x, 8), std::pair(x + 1, 8), std::pair(x + 1, 32), std::pair(x, 32)})
      glVertex3f(float(cornerX), float(cornerY), z);
  }
  glEnd();
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_STENCIL_TEST);
  glStencilOp(GL_REPLACE, GL_REPLACE, GL_REPLACE);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  for (int y = 0; y < kSide; ++y) {
    glStencilFunc(GL_ALWAYS, StencilAt(0, y), 0xFF);
    glRectf(0, float(y), kSide, float(y + 1));
  }
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDisable(GL_STENCIL_TEST);
}

/// Reads the whole picture from the read framebuffer, and a part that starts inside a block of pixels.
void ExpectRead() {
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  for (const auto& [left, bottom, width, height] : {std::array{0, 0, kSide, kSide}, std::array{3, 5, 50, 51}}) {
    std::vector<GLfloat> depths(width * height, -1);
    std::vector<GLubyte> stencils(width * height);
    PresentBeforeTheFirstRead();
    glReadPixels(left, bottom, width, height, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
    glReadPixels(left, bottom, width, height, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencils.data());
    int wrong = 0;
    for (int row = 0; row < height; ++row) {
      for (int column = 0; column < width; ++column) {
        const int x = left + column, y = bottom + row, at = row * width + column;
        const bool depthHolds = std::abs(depths[at] - DepthAt(x, y)) <= 1e-5;
        if ((!depthHolds || stencils[at] != StencilAt(x, y)) && wrong++ < 4)
          ADD_FAILURE() << "at " << x << " " << y << " of " << left << " " << bottom << ": depth " << depths[at]
                        << ", not " << DepthAt(x, y) << "; stencil " << int(stencils[at]) << ", not "
                        << int(StencilAt(x, y));
      }
    }
    EXPECT_EQ(wrong, 0) << left << " " << bottom;
  }
}

}  // namespace pattern

/// Depth and stencil read from a multisampled window give one value for each pixel, each from its own place.
TEST_P(Resolve, DepthAndStencilReadBackPixelForPixel) {
  pattern::Draw();
  pattern::ExpectRead();
  // The colour buffer still resolves after the depth has been read.
  EXPECT_TRUE(Shows(readBuffer(), [](int x, int y) { return pattern::InQuad(x, y) ? kWhite : kBlack; }));
}

/// glSampleCoverage before the first draw to the window takes its share of the window's samples, not of one sample:
/// half of them, and with the inverted mask the other half; without multisampling it takes none.
TEST_P(Resolve, SampleCoverageTakesItsShareOfTheSamples) {
  ClearTo(kBlack);
  GL_PROC(SampleCoverage)(0.5f, GL_FALSE);
  glEnable(GL_SAMPLE_COVERAGE);
  glColor4f(1, 0, 0, 1);
  glRectf(-1, -1, 1, 1);
  EXPECT_PIXEL(30, 30, {0.5f, 0, 0, 1}, 0.02f) << "half";
  GL_PROC(SampleCoverage)(0.5f, GL_TRUE);
  glColor4f(0, 1, 0, 1);
  glRectf(-1, -1, 1, 1);
  glDisable(GL_SAMPLE_COVERAGE);
  glColor4f(1, 1, 1, 1);
  EXPECT_PIXEL(30, 30, {0.5f, 0.5f, 0, 1}, 0.02f) << "the other half";

  glDisable(GL_MULTISAMPLE);
  GL_PROC(SampleCoverage)(0.5f, GL_FALSE);
  glEnable(GL_SAMPLE_COVERAGE);
  glColor4f(0, 0, 1, 1);
  glRectf(-1, -1, 1, 1);
  glDisable(GL_SAMPLE_COVERAGE);
  glEnable(GL_MULTISAMPLE);
  glColor4f(1, 1, 1, 1);
  EXPECT_TRUE(IsFilled(readBuffer(), kBlue)) << "multisampling off";
}

/// Multisampling turned off for a draw and on again, by hand or by glPopAttrib, brings the sample coverage back with
/// it for the next draw, and not only once something else has sent the targets again.
TEST_P(Resolve, SampleCoverageHoldsAgainOnceMultisamplingIsBack) {
  GL_PROC(SampleCoverage)(0.5f, GL_FALSE);
  glEnable(GL_SAMPLE_COVERAGE);
  const std::pair<const char*, void (*)()> offAndOn[] = {
      {"by hand", [] { glDisable(GL_MULTISAMPLE), glRectf(-1, -1, -0.75f, -0.75f), glEnable(GL_MULTISAMPLE); }},
      {"by the attribute stack",
       [] {
         glPushAttrib(GL_MULTISAMPLE_BIT);
         glDisable(GL_MULTISAMPLE);
         glRectf(-1, -1, -0.75f, -0.75f);
         glPopAttrib();
       }},
  };
  for (const auto& [name, turn] : offAndOn) {
    ClearTo(kBlack);
    glColor4f(1, 1, 1, 1);
    turn();
    glRectf(-1, -1, 1, 1);
    EXPECT_PIXEL(30, 30, {0.5f, 0.5f, 0.5f, 1}, 0.02f) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Multisample, Resolve, testing::ValuesIn(kCases), [](auto& info) { return info.param.name; });

/// A window of four samples on the road's own chip.
class FourSampleWindow : public GlTest {
 protected:
  FourSampleWindow() { options.format = {WGL_SAMPLE_BUFFERS_ARB, 1, WGL_SAMPLES_ARB, 4}; }
};

// Contexts that draw into one window in turns each draw under their own sample coverage, whatever the one before
// left on the chip, and so after a flush, a finish or a swap between the turns.
TEST_F(FourSampleWindow, ContextsThatTakeTurnsEachDrawUnderTheirOwnCoverage) {
  struct Turn {
    HGLRC context;
    float value;
    GLboolean invert;
    bool enabled;
    int covered;  ///< Of the four samples of a pixel.
  };
  const Turn turns[] = {
      {context, 0.25f, GL_FALSE, true, 1},
      {wglCreateContext(dc), 0.25f, GL_TRUE, true, 3},
      {wglCreateContext(dc), 0.5f, GL_FALSE, false, 4},
      {wglCreateContext(dc), 0.5f, GL_FALSE, true, 2},
  };
  for (const Turn& turn : turns) {
    ASSERT_TRUE(turn.context);
    ASSERT_TRUE(wglMakeCurrent(dc, turn.context));
    GL_PROC(SampleCoverage)(turn.value, turn.invert);
    if (turn.enabled) glEnable(GL_SAMPLE_COVERAGE);
  }
  const std::pair<const char*, std::function<void()>> betweenTurns[] = {{"nothing", [] {}},
                                                                        {"glFlush", [] { glFlush(); }},
                                                                        {"glFinish", [] { glFinish(); }},
                                                                        {"a swap", [this] { SwapBuffers(dc); }}};
  for (const auto& [name, between] : betweenTurns) {
    for (const Turn& turn : turns) {
      ASSERT_TRUE(wglMakeCurrent(dc, turn.context));
      ClearTo(kBlack);
      glColor3f(1, 1, 1);
      glRectf(-1, -1, 1, 1);
      // White on black: once resolved, a pixel shows the share of its samples that the draw covered.
      EXPECT_NEAR(ReadPixel(30, 30)[0], turn.covered / 4.0f, 0.02f)
          << "coverage " << turn.value << (turn.invert ? " inverted" : "") << (turn.enabled ? "" : " off") << ", with "
          << name << " between the turns";
      between();
    }
  }
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  for (const Turn& turn : std::span(turns).subspan(1)) EXPECT_TRUE(wglDeleteContext(turn.context));
}

struct AlphaToOneCase {
  const char* name;
  /// Null for the road's own.
  const char* adapter;
  /// 0 for a window without sample buffers.
  int samples;
  /// The draws take a texture with a border, which sends them to the software renderer.
  bool throughSoftware = false;
};

const AlphaToOneCase kAlphaToOneCases[] = {
    {"singleSample", nullptr, 0},
    {"singleSampleThroughSoftware", nullptr, 0, true},
    {"multisampledYolt", "yolt", 4},
    {"multisampledYoltThroughSoftware", "yolt", 4, true},
    {"multisampledOlderYolt", kMaskingChip, 2},
    {"multisampledVornBase", "44:0", 4},
    {"multisampledVornExtended", "56:1", 6},
    {"multisampledChip60", "60:0", 4},
    {"multisampledChip60r4", "60:4", 2},
    {"multisampledChip60r4ThroughSoftware", "60:4", 4, true},
    {"multisampledChip61", "61:0", 4},
    {"multisampledChip62", "62:0", 6},
    {"multisampledChip62r81", "62:81", 4},
    {"multisampledChip63", "63:0", 6},
};

class AlphaToOne : public GlTest, public testing::WithParamInterface<AlphaToOneCase> {
 protected:
  AlphaToOne() {
    if (GetParam().adapter) options.adapter = GetParam().adapter;
    options.format = {WGL_ALPHA_BITS_ARB, 8};
    if (const int samples = GetParam().samples; samples > 0)
      options.format.insert(options.format.end(), {WGL_SAMPLE_BUFFERS_ARB, 1, WGL_SAMPLES_ARB, samples});
  }
};

/// White with a white border, so that the texture leaves the colour as it is.
void SampleABorderedTexture() {
  const std::array<GLubyte, 9> texels = {255, 255, 255, 255, 255, 255, 255, 255, 255};
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, 3, 3, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE, texels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glEnable(GL_TEXTURE_2D);
}

/// Alpha to one replaces a fragment's alpha by 1 while a multisampled window is drawn with GL_MULTISAMPLE on, before
/// the alpha test, blending and the write; elsewhere it changes nothing. A fragment of alpha 0.25 is blended by its
/// alpha over an alpha of 0.5, written, read back as the destination's alpha, and tested against 0.5; pixel
/// rectangles of that alpha are written too.
TEST_P(AlphaToOne, ReplacesTheAlphaThatBlendingTestsAndTheTargetSeeWhileMultisampling) {
  constexpr float kAlpha = 0.25f, kUnder = 0.5f, kTolerance = 0.02f;
  GLint sampleBuffers = -1;
  glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
  ASSERT_EQ(sampleBuffers, GetParam().samples > 0 ? 1 : 0);
  if (GetParam().throughSoftware) SampleABorderedTexture();
  constexpr int kSide = 64;
  std::vector<GLubyte> pixels(kSide * kSide * 4, 0);
  for (size_t i = 0; i < pixels.size(); i += 4) pixels[i] = 255, pixels[i + 3] = 64;
  const std::vector<GLubyte> bits(kSide * kSide / 8, 0xFF);

  for (const bool multisample : {true, false}) {
    for (const bool toOne : {false, true}) {
      SCOPED_TRACE(testing::Message() << "multisample " << multisample << ", alpha to one " << toOne);
      multisample ? glEnable(GL_MULTISAMPLE) : glDisable(GL_MULTISAMPLE);
      toOne ? glEnable(GL_SAMPLE_ALPHA_TO_ONE) : glDisable(GL_SAMPLE_ALPHA_TO_ONE);
      const float a = toOne && multisample && sampleBuffers ? 1 : kAlpha;

      ClearTo({0, 0, 0, kUnder});
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      glColor4f(1, 0.5f, 0, kAlpha);
      glRectf(-1, -1, 1, 1);
      EXPECT_PIXEL(32, 32, {a, 0.5f * a, 0, a * a + kUnder * (1 - a)}, kTolerance) << "blended by its alpha";

      glDisable(GL_BLEND);
      glRectf(-1, -1, 1, 1);
      EXPECT_PIXEL(32, 32, {1, 0.5f, 0, a}, kTolerance) << "written";
      glEnable(GL_BLEND);
      glBlendFunc(GL_DST_ALPHA, GL_ZERO);
      glColor4f(1, 1, 1, 1);
      glRectf(-1, -1, 1, 1);
      glDisable(GL_BLEND);
      EXPECT_PIXEL(32, 32, {a, a, a, a}, kTolerance) << "read as the destination's alpha";

      ClearTo(kBlack);
      glEnable(GL_ALPHA_TEST);
      glAlphaFunc(GL_GREATER, 0.5f);
      glColor4f(0, 1, 0, kAlpha);
      glRectf(-1, -1, 1, 1);
      glDisable(GL_ALPHA_TEST);
      EXPECT_PIXEL(32, 32, a > 0.5f ? Color{0, 1, 0, 1} : kBlack, kTolerance) << "tested";

      glRasterPos2f(-1, -1);
      glDrawPixels(kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
      EXPECT_PIXEL(32, 32, {1, 0, 0, a < 1 ? 64 / 255.0f : 1}, kTolerance) << "drawn as pixels";
      glRasterPos2f(-1, -1);
      glBitmap(kSide, kSide, 0, 0, 0, 0, bits.data());
      EXPECT_PIXEL(32, 32, {0, 1, 0, a}, kTolerance) << "drawn as a bitmap";
    }
  }
}

/// Multisampling follows what is drawn, not the window: a framebuffer object with samples on a single-sampled window
/// takes alpha to one and alpha to coverage, and one without samples on a multisampled window takes neither. A
/// fragment of alpha 0.25 blended by its alpha over black leaves 1 where alpha becomes one, else 0.25; one of alpha 0
/// under alpha to coverage covers no sample and leaves black, else white. The object's pixels are read resolved.
TEST_P(AlphaToOne, AndAlphaToCoverageFollowTheBoundFramebuffer) {
  GLint most = 0;
  glGetIntegerv(GL_MAX_SAMPLES_EXT, &most);
  const int samples = GetParam().samples > 0 ? 0 : std::min(most, 4);
  if (GetParam().samples == 0 && samples < 2) GTEST_SKIP() << "no framebuffer object with samples on this road";
  if (GetParam().throughSoftware) SampleABorderedTexture();
  GLuint framebuffers[2], renderbuffers[2];
  GL_PROC(GenFramebuffersEXT)(2, framebuffers);
  GL_PROC(GenRenderbuffersEXT)(2, renderbuffers);
  for (const int i : {0, 1}) {
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffers[i]);
    GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, renderbuffers[i]);
    GL_PROC(RenderbufferStorageMultisampleEXT)(GL_RENDERBUFFER_EXT, i == 0 ? samples : 0, GL_RGBA8, 64, 64);
    GL_PROC(FramebufferRenderbufferEXT)
    (GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, renderbuffers[i]);
    ASSERT_EQ(GL_PROC(CheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT), GLenum{GL_FRAMEBUFFER_COMPLETE_EXT});
  }
  glViewport(0, 0, 64, 64);
  const auto drawAndResolve = [&](auto draw) {
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffers[0]);
    ClearTo({0, 0, 0, 0});
    draw();
    GL_PROC(BindFramebufferEXT)(GL_DRAW_FRAMEBUFFER_EXT, framebuffers[1]);
    GL_PROC(BlitFramebufferEXT)(0, 0, 64, 64, 0, 0, 64, 64, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffers[1]);
  };
  constexpr float kAlpha = 0.25f, kTolerance = 0.02f;
  const bool multisampled = samples > 0;
  glEnable(GL_SAMPLE_ALPHA_TO_ONE);
  drawAndResolve([&] {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 0, 0, kAlpha);
    glRectf(-1, -1, 1, 1);
    glDisable(GL_BLEND);
  });
  glDisable(GL_SAMPLE_ALPHA_TO_ONE);
  const float a = multisampled ? 1 : kAlpha;
  EXPECT_PIXEL(32, 32, {a, 0, 0, a * a}, kTolerance) << "alpha to one, " << samples << " samples";

  // The software renderer writes every sample of a pixel alike, so it has no coverage to take from alpha.
  if (!GetParam().throughSoftware || !multisampled) {
    glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    drawAndResolve([] {
      glColor4f(1, 1, 1, 0);
      glRectf(-1, -1, 1, 1);
    });
    glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    EXPECT_PIXEL(32, 32, multisampled ? Color{0, 0, 0, 0} : Color{1, 1, 1, 0}, kTolerance)
        << "alpha to coverage, " << samples << " samples";
  }
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
  GL_PROC(DeleteFramebuffersEXT)(2, framebuffers);
  GL_PROC(DeleteRenderbuffersEXT)(2, renderbuffers);
}

INSTANTIATE_TEST_SUITE_P(Multisample, AlphaToOne, testing::ValuesIn(kAlphaToOneCases),
                         [](auto& info) { return info.param.name; });

/// Renderbuffers, whose rows lie bottom up where the window's lie top down, resolve as the window does: the chips that
/// read multisampled depth from its memory find it there, and a sample on the lower edge of a pixel is that pixel's.
class RenderbufferResolve : public OnChip {};

TEST_P(RenderbufferResolve, DepthAndStencilBlitPixelForPixel) {
  GLuint framebuffers[2], renderbuffers[4];
  GL_PROC(GenFramebuffersEXT)(2, framebuffers);
  GL_PROC(GenRenderbuffersEXT)(4, renderbuffers);
  const auto attach = [](GLuint renderbuffer, int samples, GLenum format, std::initializer_list<GLenum> points) {
    GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, renderbuffer);
    GL_PROC(RenderbufferStorageMultisampleEXT)(GL_RENDERBUFFER_EXT, samples, format, pattern::kSide, pattern::kSide);
    for (const GLenum point : points)
      GL_PROC(FramebufferRenderbufferEXT)(GL_FRAMEBUFFER_EXT, point, GL_RENDERBUFFER_EXT, renderbuffer);
  };
  for (const int single : {0, 1}) {
    const int samples = single ? 0 : GetParam().samples;
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffers[single]);
    attach(renderbuffers[2 * single], samples, GL_RGBA8, {GL_COLOR_ATTACHMENT0_EXT});
    attach(renderbuffers[2 * single + 1], samples, GL_DEPTH24_STENCIL8_EXT,
           {GL_DEPTH_ATTACHMENT_EXT, GL_STENCIL_ATTACHMENT_EXT});
    ASSERT_EQ(GL_PROC(CheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT), GLenum{GL_FRAMEBUFFER_COMPLETE_EXT});
  }
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffers[0]);
  glViewport(0, 0, pattern::kSide, pattern::kSide);
  pattern::Draw();
  GL_PROC(BindFramebufferEXT)(GL_DRAW_FRAMEBUFFER_EXT, framebuffers[1]);
  constexpr int kSide = pattern::kSide;
  GL_PROC(BlitFramebufferEXT)
  (0, 0, kSide, kSide, 0, 0, kSide, kSide, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT,
   GL_NEAREST);
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffers[1]);
  pattern::ExpectRead();
  EXPECT_TRUE(Shows(ReadPicture(kSide, kSide), [](int x, int y) { return pattern::InQuad(x, y) ? kWhite : kBlack; }));
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
  GL_PROC(DeleteFramebuffersEXT)(2, framebuffers);
  GL_PROC(DeleteRenderbuffersEXT)(4, renderbuffers);
}

INSTANTIATE_TEST_SUITE_P(Multisample, RenderbufferResolve, testing::ValuesIn(kCases),
                         [](auto& info) { return info.param.name; });

/// A framebuffer object of four samples draws them, or is refused where the road has no samples to offer: a driver
/// that takes the storage and draws one sample answers a count that it does not draw. Resolved by a blit, the pixel
/// that an edge halves is between black and white with GL_MULTISAMPLE on, and whole with it off; glReadPixels takes
/// no samples.
class MultisampledFramebuffers : public GlTest {};

TEST_F(MultisampledFramebuffers, DrawTheSamplesTheyAnswer) {
  GLint most = -1;
  glGetIntegerv(GL_MAX_SAMPLES_EXT, &most);
  GLuint framebuffers[2], renderbuffers[2];
  GL_PROC(GenFramebuffersEXT)(2, framebuffers);
  GL_PROC(GenRenderbuffersEXT)(2, renderbuffers);
  const int wanted = std::min(most, 4);
  for (const int single : {0, 1}) {
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffers[single]);
    GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, renderbuffers[single]);
    GL_PROC(RenderbufferStorageMultisampleEXT)(GL_RENDERBUFFER_EXT, single ? 0 : 4, GL_RGBA8, 64, 64);
    if (!single && most < 4) {
      EXPECT_EQ(glGetError(), GLenum{GL_INVALID_VALUE}) << "four samples of at most " << most;
      GL_PROC(RenderbufferStorageMultisampleEXT)(GL_RENDERBUFFER_EXT, wanted, GL_RGBA8, 64, 64);
    }
    GLint samples = -1;
    GL_PROC(GetRenderbufferParameterivEXT)(GL_RENDERBUFFER_EXT, GL_RENDERBUFFER_SAMPLES_EXT, &samples);
    if (single)
      EXPECT_EQ(samples, 0);
    else
      EXPECT_TRUE(samples >= wanted && samples <= std::max(most, 0)) << samples << " of " << wanted;
    GL_PROC(FramebufferRenderbufferEXT)
    (GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, renderbuffers[single]);
    ASSERT_EQ(GL_PROC(CheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT), GLenum{GL_FRAMEBUFFER_COMPLETE_EXT});
    GLint sampleBuffers = -1, framebufferSamples = -1;
    glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
    glGetIntegerv(GL_SAMPLES, &framebufferSamples);
    EXPECT_EQ(sampleBuffers, samples > 0 ? 1 : 0) << (single ? "single-sampled" : "multisampled");
    EXPECT_EQ(framebufferSamples, samples) << (single ? "single-sampled" : "multisampled");
  }
  glViewport(0, 0, 64, 64);
  for (const bool multisample : {true, false}) {
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffers[0]);
    multisample ? glEnable(GL_MULTISAMPLE) : glDisable(GL_MULTISAMPLE);
    glLoadIdentity();
    DrawEdges();
    const bool blends = multisample && wanted > 0;
    GL_PROC(BindFramebufferEXT)(GL_DRAW_FRAMEBUFFER_EXT, framebuffers[1]);
    GL_PROC(BlitFramebufferEXT)(0, 0, 64, 64, 0, 0, 64, 64, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffers[1]);
    EXPECT_TRUE(Shows(ReadPicture(64, 64), [&](int x, int y) {
      return blends ? EdgeMean(x, y) : x >= 20 || y >= 40 ? kBlack : kWhite;
    })) << (multisample ? "GL_MULTISAMPLE on" : "GL_MULTISAMPLE off");
  }
  // Samples are read only through a resolve.
  GL_PROC(BindFramebufferEXT)(GL_READ_FRAMEBUFFER_EXT, framebuffers[0]);
  uint8_t pixel[4] = {};
  glReadPixels(20, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  if (wanted > 0)
    EXPECT_EQ(glGetError(), GLenum{GL_INVALID_OPERATION});
  else
    EXPECT_EQ(pixel[0], 0);
  glEnable(GL_MULTISAMPLE);
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
  GL_PROC(DeleteFramebuffersEXT)(2, framebuffers);
  GL_PROC(DeleteRenderbuffersEXT)(2, renderbuffers);
}

/// An image of the bound framebuffer object stored again with samples makes the next draw a multisampled one, though
/// nothing else changed since the draw before it: alpha to one then takes, and a fragment of alpha 0.25 blended by its
/// alpha over black leaves 1, not 0.25.
TEST_F(MultisampledFramebuffers, AnImageStoredAgainWhileBoundDrawsWithItsNewSamples) {
  GLint most = 0;
  glGetIntegerv(GL_MAX_SAMPLES_EXT, &most);
  if (most < 2) GTEST_SKIP() << "no framebuffer object with samples on this road";
  GLuint framebuffers[2], renderbuffers[2];
  GL_PROC(GenFramebuffersEXT)(2, framebuffers);
  GL_PROC(GenRenderbuffersEXT)(2, renderbuffers);
  for (const int i : {1, 0}) {
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffers[i]);
    GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, renderbuffers[i]);
    GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, GL_RGBA8, 64, 64);
    GL_PROC(FramebufferRenderbufferEXT)
    (GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, renderbuffers[i]);
  }
  glViewport(0, 0, 64, 64);
  glEnable(GL_SAMPLE_ALPHA_TO_ONE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor4f(1, 0, 0, 0.25f);
  glClearColor(0, 0, 0, 0);
  const auto draw = [] {
    glClear(GL_COLOR_BUFFER_BIT);
    glRectf(-1, -1, 1, 1);
  };
  draw();
  GL_PROC(RenderbufferStorageMultisampleEXT)(GL_RENDERBUFFER_EXT, std::min(most, 4), GL_RGBA8, 64, 64);
  ASSERT_EQ(GL_PROC(CheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT), GLenum{GL_FRAMEBUFFER_COMPLETE_EXT});
  draw();
  GL_PROC(BindFramebufferEXT)(GL_DRAW_FRAMEBUFFER_EXT, framebuffers[1]);
  GL_PROC(BlitFramebufferEXT)(0, 0, 64, 64, 0, 0, 64, 64, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffers[1]);
  EXPECT_PIXEL(32, 32, {1, 0, 0, 1}, 0.02f) << "stored again with samples";
  glDisable(GL_BLEND);
  glDisable(GL_SAMPLE_ALPHA_TO_ONE);
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
  GL_PROC(DeleteFramebuffersEXT)(2, framebuffers);
  GL_PROC(DeleteRenderbuffersEXT)(2, renderbuffers);
}

}  // namespace
}  // namespace vek::test
