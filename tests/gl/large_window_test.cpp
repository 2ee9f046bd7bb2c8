#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/process.h"
#include "support/gl_fixture.h"

namespace vek::test {
namespace {

/// The widest and highest window that the road's chip draws all of: Vorn's scissor and targets have twelve bits of
/// each coordinate, Yolt's fourteen.
int ChipTargetSide() { return OnYolt() ? 8192 : 4096; }

/// The widest window or renderbuffer with a depth buffer: Vorn's depth pitch has twelve bits, and a depth buffer
/// wider than 4064 is padded to 4096.
int ChipDepthWidth() { return OnYolt() ? 8192 : 4064; }

struct WindowSize {
  int width, height;
  friend std::ostream& operator<<(std::ostream& out, const WindowSize& s) { return out << s.width << "x" << s.height; }
};

constexpr WindowSize kSizes[] = {{4064, 300}, {4065, 300}, {4095, 300}, {4096, 300},
                                 {4097, 300}, {5000, 300}, {300, 5000}, {8193, 64}};

/// What a large window shows, in window coordinates counted from its lower left: blue, a red corner cleared under
/// the scissor at the far end, a green square drawn across x or y = 4096 where the window reaches that far, and a copy
/// of that square placed near the corner.
struct LargePicture {
  int width, height;

  std::array<int, 2> square() const { return {std::min(width, 4100) - 12, std::min(height, 4100) - 12}; }
  std::array<int, 2> copy() const { return {width - 30, height - 30}; }

  Color at(int x, int y) const {
    const auto within = [&](std::array<int, 2> corner, int side) {
      return x >= corner[0] && x < corner[0] + side && y >= corner[1] && y < corner[1] + side;
    };
    if (within(square(), 12) || within(copy(), 12)) return kGreen;
    return within({width - 8, height - 8}, 8) ? kRed : kBlue;
  }

  /// Draws it, and takes it through the accumulation buffer and back.
  void draw() const {
    ClearTo(kBlue);
    glEnable(GL_SCISSOR_TEST);
    glScissor(width - 8, height - 8, 8, 8);
    ClearTo(kRed);
    glDisable(GL_SCISSOR_TEST);

    // A viewport of at most 2048 a side, which every chip takes, around the square.
    const int left = std::max(0, width - 2048), bottom = std::max(0, height - 2048);
    glViewport(left, bottom, width - left, height - bottom);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(left, width, bottom, height, -1, 1);
    const auto [sx, sy] = square();
    glColor4fv(kGreen.data());
    glRecti(sx, sy, sx + 12, sy + 12);

    const auto [cx, cy] = copy();
    GL_PROC(WindowPos2i)(cx, cy);
    glCopyPixels(sx, sy, 12, 12, GL_COLOR);

    glAccum(GL_LOAD, 1);
    ClearTo(kBlack);
    glAccum(GL_RETURN, 1);
  }

  testing::AssertionResult isShownBy(const Picture& picture) const {
    return Shows(picture, [this](int x, int y) { return at(x, y); });
  }
};

class OnALargeScreen : public GlTest {
 protected:
  OnALargeScreen() { options.accum = true; }
  void SetUp() override {
    // One screen holds the whole window, so that the screen shows every pixel of it.
    platform::SetMonitors({{.bounds = {0, 0, 5200, 5200}, .deviceName = "large"}});
    GlTest::SetUp();
  }

  /// The fixture's windows have a depth buffer.
  bool fits(int width, int height) const {
    return std::max(width, height) <= ChipTargetSide() && width <= ChipDepthWidth();
  }

  /// Whether a window is made current: one that the chip draws all of must be. One larger is refused as short of
  /// memory, leaving no context current, and the fixture's window is made current again.
  bool makeCurrentUnlessRefused(HDC windowDc, int width, int height) {
    if (fits(width, height)) {
      const bool current = wglMakeCurrent(windowDc, context) != FALSE;
      EXPECT_TRUE(current) << "error " << GetLastError();
      return current;
    }
    SetLastError(0);
    EXPECT_FALSE(wglMakeCurrent(windowDc, context));
    EXPECT_EQ(GetLastError(), platform::kErrorNotEnoughMemory);
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    EXPECT_TRUE(wglMakeCurrent(dc, context));
    return false;
  }
};

class LargeWindow : public OnALargeScreen, public testing::WithParamInterface<WindowSize> {};

/// A window that the chip reaches all of draws every pixel, through clears, draws, copies and the accumulation buffer,
/// and shows them all. One larger is refused when it is made current, rather than drawn with a blank part.
TEST_P(LargeWindow, DrawsEveryPixelOrIsRefused) {
  const auto [width, height] = GetParam();
  const HWND large = createWindow(0, 0, width, height);
  const HDC largeDc = GetDC(large);
  ASSERT_TRUE(SetPixelFormat(largeDc, pixelFormat, nullptr));
  if (!makeCurrentUnlessRefused(largeDc, width, height)) return;
  const LargePicture picture{width, height};
  picture.draw();
  EXPECT_TRUE(picture.isShownBy(ReadPicture(width, height)));
  ASSERT_TRUE(SwapBuffers(largeDc));
  EXPECT_TRUE(picture.isShownBy(ReadWindow(large)));
  ASSERT_TRUE(wglMakeCurrent(dc, context));
}

INSTANTIATE_TEST_SUITE_P(Sizes, LargeWindow, testing::ValuesIn(kSizes), [](const auto& info) {
  return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
});

struct ScreenPlace {
  int screenWidth, screenHeight, x, y;
  friend std::ostream& operator<<(std::ostream& out, const ScreenPlace& p) {
    return out << p.x << "," << p.y << " on " << p.screenWidth << "x" << p.screenHeight;
  }
};

/// Screens wider or higher than the chip's targets, with a window at their origin, in their middle and past 4096.
constexpr ScreenPlace kPlaces[] = {
    {4200, 4200, 0, 0},      {4200, 4200, 2068, 2068}, {4200, 4200, 4100, 100},
    {4200, 4200, 100, 4100}, {4200, 4200, 4100, 4100}, {4200, 4200, 4136, 4136},
    {8192, 2048, 0, 0},      {8192, 2048, 4100, 1000}, {8192, 2048, 8128, 1984},
};

/// A small window on a screen wider than the chip's targets reach: the screen shows it, and the front that a read
/// takes is the window's part of the screen, wherever the window lies on it.
class OnAWideScreen : public GlTest, public testing::WithParamInterface<ScreenPlace> {
 protected:
  OnAWideScreen() {
    options.width = options.height = 64;
    options.x = GetParam().x;
    options.y = GetParam().y;
  }
  void SetUp() override {
    platform::SetMonitors({{.bounds = {0, 0, GetParam().screenWidth, GetParam().screenHeight}, .deviceName = "wide"}});
    GlTest::SetUp();
  }
  /// Clears the window to four squares, shows it, and reads its front back as bytes and as floats.
  void showAndReadTheFront();
};

/// The same on linked GPUs that take turns at frames: the front that the first GPU showed is read on the second.
class OnAWideScreenOfLinkedGpus : public OnAWideScreen {
 protected:
  OnAWideScreenOfLinkedGpus() {
    options.adapter = "60:4*2";
    options.privateSettings = "<MultiGpuEnable>1</MultiGpuEnable><MultiGpuCombine>1</MultiGpuCombine>";
  }
};

void OnAWideScreen::showAndReadTheFront() {
  const auto at = [](int x, int y) { return x < 32 ? (y < 32 ? kRed : kGreen) : (y < 32 ? kBlue : kWhite); };
  glEnable(GL_SCISSOR_TEST);
  for (int x = 0; x < 64; x += 32) {
    for (int y = 0; y < 64; y += 32) {
      glScissor(x, y, 32, 32);
      ClearTo(at(x, y));
    }
  }
  glDisable(GL_SCISSOR_TEST);
  ASSERT_TRUE(SwapBuffers(dc));
  EXPECT_TRUE(Shows(readScreen(), at)) << "the screen";
  glReadBuffer(GL_FRONT);
  EXPECT_TRUE(Shows(ReadPicture(64, 64), at)) << "the front";

  // A read that the GPU converts takes its pixels from the same place.
  std::vector<Color> floats(64 * 64);
  glReadPixels(0, 0, 64, 64, GL_RGBA, GL_FLOAT, floats.data());
  int wrong = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) wrong += floats[y * 64 + x] != at(x, y);
  EXPECT_EQ(wrong, 0) << "the front in floats";
}

TEST_P(OnAWideScreen, FrontReadsTheWindow) { showAndReadTheFront(); }

TEST_P(OnAWideScreenOfLinkedGpus, FrontReadsTheWindow) { showAndReadTheFront(); }

std::string PlaceName(const testing::TestParamInfo<ScreenPlace>& info) {
  const ScreenPlace& p = info.param;
  return "At" + std::to_string(p.x) + "x" + std::to_string(p.y) + "On" + std::to_string(p.screenWidth) + "x" +
         std::to_string(p.screenHeight);
}

INSTANTIATE_TEST_SUITE_P(Places, OnAWideScreen, testing::ValuesIn(kPlaces), PlaceName);
INSTANTIATE_TEST_SUITE_P(Places, OnAWideScreenOfLinkedGpus, testing::ValuesIn(kPlaces), PlaceName);

/// A window width, on the road's adapter and settings or on those that a row names.
struct WideViewport {
  const char* name;
  int width;
  const char* adapter = "";
  const char* settings = "";
  friend std::ostream& operator<<(std::ostream& out, const WideViewport& v) { return out << v.name; }
};

class WideWindowViewport : public OnALargeScreen, public testing::WithParamInterface<WideViewport> {
 protected:
  WideWindowViewport() {
    if (*GetParam().adapter) options.adapter = GetParam().adapter;
    options.privateSettings += GetParam().settings;
  }
};

/// A window that the chip draws into takes a viewport over all of it, both the one it starts with and the one that
/// an application sets at a resize: a triangle that reaches far past the view covers it, and a band at three quarters
/// of the width shows where the viewport ends.
TEST_P(WideWindowViewport, CoversTheWholeWindow) {
  const int width = GetParam().width, height = 48;
  const HWND wide = createWindow(0, 0, width, height);
  const HDC wideDc = GetDC(wide);
  ASSERT_TRUE(SetPixelFormat(wideDc, pixelFormat, nullptr));
  // A context of its own, which takes its first viewport from this window.
  const HGLRC own = wglCreateContext(wideDc);
  ASSERT_TRUE(wglMakeCurrent(wideDc, own));

  std::array<GLint, 4> viewport{};
  std::array<GLint, 2> maximum{};
  glGetIntegerv(GL_VIEWPORT, viewport.data());
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maximum.data());
  EXPECT_EQ(viewport, (std::array<GLint, 4>{0, 0, width, height}));
  EXPECT_GE(maximum[0], width);
  EXPECT_GE(maximum[1], height);

  for (const bool setByTheApplication : {false, true}) {
    if (setByTheApplication) glViewport(0, 0, width, height);
    glGetIntegerv(GL_VIEWPORT, viewport.data());
    EXPECT_EQ(viewport, (std::array<GLint, 4>{0, 0, width, height})) << setByTheApplication;
    ClearTo(kBlack);
    glColor4fv(kBlue.data());
    glBegin(GL_TRIANGLES);
    glVertex2f(-1, -1);
    glVertex2f(7, -1);
    glVertex2f(-1, 7);
    glEnd();
    glColor4fv(kGreen.data());
    glRectf(0.5f, -1, 1, 1);
    const float band = 0.75f * static_cast<float>(width);
    EXPECT_TRUE(Shows(ReadPicture(width, height), [&](int x, int) {
      return static_cast<float>(x) + 0.5f < band ? kBlue : kGreen;
    })) << setByTheApplication;
  }
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  wglDeleteContext(own);
}

// The older Vorn class, whose guard band ends short of the widest window it draws, with the processor's vertices.
constexpr char kProcessorVertices[] = "<SoftVAP>1</SoftVAP>";

INSTANTIATE_TEST_SUITE_P(
    Widths, WideWindowViewport,
    testing::Values(WideViewport{"2047", 2047}, WideViewport{"2048", 2048}, WideViewport{"2049", 2049},
                    WideViewport{"3000", 3000}, WideViewport{"4064", 4064},
                    WideViewport{"EarlyVornProcessorVertices4064", 4064, "44:0", kProcessorVertices}),
    [](const auto& info) { return info.param.name; });

/// Draws into the bound target of width x height: a rectangle at depth 0.5 over the last 40 columns passes over the
/// clear to 1, a second one at the same depth fails GL_LESS over it; the colour and a row of depth read back agree.
void ExpectDepthHeldAcross(int width, int height) {
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, width, 0, height, -1, 1);
  glClearColor(0, 0, 0, 1);
  glClearDepth(1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  const int left = width - 40;
  glColor4fv(kGreen.data());
  glRecti(left, 0, width, height);
  glColor4fv(kRed.data());
  glRecti(left, 0, width, height);
  glDisable(GL_DEPTH_TEST);
  EXPECT_TRUE(Shows(ReadPicture(width, height), [&](int x, int) { return x >= left ? kGreen : kBlack; })) << width;

  std::vector<float> depth(static_cast<size_t>(width));
  glReadPixels(0, height - 1, width, 1, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  for (const int x : {0, left - 1, left, width - 1})
    EXPECT_NEAR(depth[static_cast<size_t>(x)], x >= left ? 0.5f : 1.0f, 1e-4) << width << " at " << x;
}

class DepthAcrossTheWidth : public OnALargeScreen, public testing::WithParamInterface<int> {};

/// A wide window's depth buffer holds out to its far column. A window whose depth buffer the chip cannot address is
/// refused when it is made current.
TEST_P(DepthAcrossTheWidth, WindowHoldsItOrIsRefused) {
  const int width = GetParam(), height = 16;
  const HWND wide = createWindow(0, 0, width, height);
  const HDC wideDc = GetDC(wide);
  ASSERT_TRUE(SetPixelFormat(wideDc, pixelFormat, nullptr));
  if (!makeCurrentUnlessRefused(wideDc, width, height)) return;
  ExpectDepthHeldAcross(width, height);
  ASSERT_TRUE(wglMakeCurrent(dc, context));
}

/// The same for a depth renderbuffer; one the chip cannot address gives GL_OUT_OF_MEMORY at its storage.
TEST_P(DepthAcrossTheWidth, RenderbufferHoldsItOrIsRefused) {
  const int width = GetParam(), height = 8;
  std::array<GLuint, 2> renderbuffers{};
  GLuint framebuffer = 0;
  GL_PROC(GenRenderbuffersEXT)(2, renderbuffers.data());
  GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, renderbuffers[1]);
  GLint maximum = 0;
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE_EXT, &maximum);
  GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT24, width, height);
  const GLenum error = glGetError();
  // A renderbuffer is padded less than a window's buffer, so one a little wider than a window may still fit.
  if (width > maximum || error == GL_OUT_OF_MEMORY) {
    EXPECT_EQ(error, static_cast<GLenum>(width > maximum ? GL_INVALID_VALUE : GL_OUT_OF_MEMORY));
    if (width <= maximum) {
      EXPECT_GT(width, ChipDepthWidth());
    }
    GL_PROC(DeleteRenderbuffersEXT)(2, renderbuffers.data());
    return;
  }
  ASSERT_EQ(error, GLenum{GL_NO_ERROR});
  GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, renderbuffers[0]);
  GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, GL_RGBA8, width, height);
  GL_PROC(GenFramebuffersEXT)(1, &framebuffer);
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
  GL_PROC(FramebufferRenderbufferEXT)
  (GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, renderbuffers[0]);
  GL_PROC(FramebufferRenderbufferEXT)
  (GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, renderbuffers[1]);
  ASSERT_EQ(GL_PROC(CheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT), GLenum{GL_FRAMEBUFFER_COMPLETE_EXT});
  ExpectDepthHeldAcross(width, height);
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
  GL_PROC(DeleteFramebuffersEXT)(1, &framebuffer);
  GL_PROC(DeleteRenderbuffersEXT)(2, renderbuffers.data());
}

/// The same for a depth texture, whose depths then reach the texture; a framebuffer with one that the chip cannot draw
/// into is unsupported, and the texture keeps what it was given.
TEST_P(DepthAcrossTheWidth, TextureHoldsItOrIsUnsupported) {
  const int width = GetParam(), height = 8;
  GLint maximum = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maximum);
  GLuint texture = 0, renderbuffer = 0, framebuffer = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  std::vector<float> depths(static_cast<size_t>(width) * height, 0.25f);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, width, height, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
  if (width > maximum) {
    EXPECT_NE(glGetError(), GLenum{GL_NO_ERROR}) << "a texture wider than GL_MAX_TEXTURE_SIZE";
    glDeleteTextures(1, &texture);
    return;
  }
  ASSERT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  GL_PROC(GenRenderbuffersEXT)(1, &renderbuffer);
  GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, renderbuffer);
  GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, GL_RGBA8, width, height);
  GL_PROC(GenFramebuffersEXT)(1, &framebuffer);
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
  GL_PROC(FramebufferRenderbufferEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, renderbuffer);
  GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, texture, 0);
  const GLenum status = GL_PROC(CheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT);
  const bool drawn = status == GL_FRAMEBUFFER_COMPLETE_EXT;
  if (drawn) {
    ExpectDepthHeldAcross(width, height);
  } else {
    EXPECT_EQ(status, GLenum{GL_FRAMEBUFFER_UNSUPPORTED_EXT});
    EXPECT_GT(width, ChipDepthWidth());
  }
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
  GL_PROC(DeleteFramebuffersEXT)(1, &framebuffer);
  GL_PROC(DeleteRenderbuffersEXT)(1, &renderbuffer);

  glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
  const float* top = &depths[static_cast<size_t>(width) * (height - 1)];
  for (const int x : {0, width - 41, width - 40, width - 1}) {
    const float expected = !drawn ? 0.25f : x >= width - 40 ? 0.5f : 1.0f;
    EXPECT_NEAR(top[x], expected, 1e-4) << width << " at " << x;
  }
  glDeleteTextures(1, &texture);
}

/// The same for a pbuffer, plain or one that serves as a texture, whose depth buffer is laid out as a texture's; one
/// that the chip cannot draw into is not made.
TEST_P(DepthAcrossTheWidth, PbufferHoldsItOrIsRefused) {
  const int width = GetParam(), height = 8;
  const int attribute = WGL_MAX_PBUFFER_WIDTH_ARB;
  int widest = 0;
  Proc<PFNWGLGETPIXELFORMATATTRIBIVARBPROC>("wglGetPixelFormatAttribivARB")(dc, pixelFormat, 0, 1, &attribute, &widest);
  // The window takes the present that comes before a test's first read, which would leave a pbuffer's back buffer
  // undefined.
  PresentBeforeTheFirstRead();
  for (const bool texture : {false, true}) {
    SCOPED_TRACE(texture ? "serving as a texture" : "plain");
    // A pbuffer serves as a texture only with sides that are powers of two.
    if (texture && !std::has_single_bit(static_cast<unsigned>(width))) continue;
    std::vector<int> attributes;
    if (texture)
      attributes = {WGL_TEXTURE_FORMAT_ARB, WGL_TEXTURE_RGBA_ARB, WGL_TEXTURE_TARGET_ARB, WGL_TEXTURE_2D_ARB};
    attributes.push_back(0);
    const HPBUFFERARB pbuffer =
        Proc<PFNWGLCREATEPBUFFERARBPROC>("wglCreatePbufferARB")(dc, pixelFormat, width, height, attributes.data());
    if (!pbuffer) {
      EXPECT_GT(width, std::min(widest, ChipDepthWidth())) << GetLastError();
      continue;
    }
    const HDC pbufferDc = Proc<PFNWGLGETPBUFFERDCARBPROC>("wglGetPbufferDCARB")(pbuffer);
    if (wglMakeCurrent(pbufferDc, context)) {
      ExpectDepthHeldAcross(width, height);
    } else {
      EXPECT_GT(width, ChipDepthWidth()) << GetLastError();
    }
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    EXPECT_TRUE(Proc<PFNWGLDESTROYPBUFFERARBPROC>("wglDestroyPbufferARB")(pbuffer));
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, DepthAcrossTheWidth, testing::Values(4064, 4065, 4096));

using LargeWindowResize = OnALargeScreen;

/// A current window that grows past the chip's reach gives GL_OUT_OF_MEMORY at its draws and presents nothing, and
/// draws again once it is back within it.
TEST_F(LargeWindowResize, PastTheChipGivesAnErrorAndBackDrawsAgain) {
  for (const auto& [width, height] : {WindowSize{5000, 300}, WindowSize{64, 64}}) {
    ASSERT_TRUE(vekMoveWindow(window, 0, 0, width, height));
    const LargePicture picture{width, height};
    picture.draw();
    if (!fits(width, height)) {
      EXPECT_EQ(glGetError(), GLenum{GL_OUT_OF_MEMORY}) << width;
      EXPECT_FALSE(SwapBuffers(dc));
      EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
      continue;
    }
    EXPECT_TRUE(picture.isShownBy(ReadPicture(width, height))) << width;
  }
}

using LargeTargets = GlTest;

/// Framebuffer objects of the largest renderbuffer and texture that GL takes draw their far corners; larger ones are
/// refused, by an error or as incomplete, rather than drawn with a blank part.
TEST_F(LargeTargets, TheLargestDrawItsFarCornerAndLargerAreRefused) {
  GLint renderbufferSide = 0, textureSide = 0;
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE_EXT, &renderbufferSide);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &textureSide);
  ASSERT_LE(std::max(renderbufferSide, textureSide), ChipTargetSide());

  GLuint renderbuffer = 0, framebuffer = 0;
  std::array<GLuint, 2> textures{};
  GL_PROC(GenRenderbuffersEXT)(1, &renderbuffer);
  GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, renderbuffer);
  GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, GL_RGBA8, renderbufferSide + 1, 8);
  EXPECT_EQ(glGetError(), GLenum{GL_INVALID_VALUE});
  GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, GL_RGBA8, renderbufferSide, 8);
  glGenTextures(2, textures.data());
  glBindTexture(GL_TEXTURE_2D, textures[0]);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, textureSide + 3, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  EXPECT_NE(glGetError(), GLenum{GL_NO_ERROR});
  // Two texels more are taken, as room for a border would be, but cannot be drawn into.
  for (const int extra : {0, 2}) {
    glBindTexture(GL_TEXTURE_2D, textures[extra / 2]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, textureSide + extra, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  }

  GL_PROC(GenFramebuffersEXT)(1, &framebuffer);
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
  const auto attachTexture = [](GLuint texture) {
    GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture, 0);
  };
  attachTexture(textures[1]);
  EXPECT_NE(GL_PROC(CheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT), GLenum{GL_FRAMEBUFFER_COMPLETE_EXT});

  struct Target {
    const char* name;
    std::function<void()> attach;
    int width, height;
  };
  const Target targets[] = {
      {"renderbuffer",
       [&] {
         GL_PROC(FramebufferRenderbufferEXT)
         (GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, renderbuffer);
       },
       renderbufferSide, 8},
      {"texture", [&] { attachTexture(textures[0]); }, 8, textureSide},
  };
  for (const Target& target : targets) {
    target.attach();
    ASSERT_EQ(GL_PROC(CheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT), GLenum{GL_FRAMEBUFFER_COMPLETE_EXT})
        << target.name;
    const int w = target.width, h = target.height;
    glViewport(0, 0, w, h);
    ClearTo(kBlue);
    glEnable(GL_SCISSOR_TEST);
    glScissor(w - 2, h - 2, 2, 2);
    ClearTo(kRed);
    glDisable(GL_SCISSOR_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, w, 0, h, -1, 1);
    glColor4fv(kGreen.data());
    glRecti(w - 1, h - 1, w, h);
    EXPECT_PIXEL(w - 3, h - 3, kBlue) << target.name;
    EXPECT_PIXEL(w - 2, h - 2, kRed) << target.name;
    EXPECT_PIXEL(w - 1, h - 1, kGreen) << target.name;
  }
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
  GL_PROC(DeleteFramebuffersEXT)(1, &framebuffer);
  GL_PROC(DeleteRenderbuffersEXT)(1, &renderbuffer);
  glDeleteTextures(2, textures.data());
}

}  // namespace
}  // namespace vek::test
