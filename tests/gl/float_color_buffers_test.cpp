// Colour buffers of floats, packed ones among them: what a clear stores, and the float mode that they are drawn in.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/gl_fixture.h"

namespace vek::test {
namespace {

constexpr Color kBright = {2.5f, -1, 0.75f, 0.5f};
/// A blend constant beyond [0, 1], each channel exact in every float format below.
constexpr Color kBrightConstant = {2, -0.5f, 0.25f, 1.5f};

struct FloatBuffer {
  const char* name;
  GLenum internalFormat;
  /// What the buffer holds of `kBright`: a buffer without a sign keeps 0 for a negative channel, and one without alpha
  /// reads alpha as 1.
  Color holds;
  /// What it holds after a blend that writes `kBrightConstant` alone.
  Color blends;
  /// A buffer with samples is read through one without, of its format.
  int samples = 0;
};
void PrintTo(const FloatBuffer& c, std::ostream* out) { *out << c.name; }

constexpr FloatBuffer kFloatBuffers[] = {
    {"Rgba16F", GL_RGBA16F_ARB, kBright, kBrightConstant},
    {"Rgba32F", GL_RGBA32F_ARB, kBright, kBrightConstant},
    {"R11FG11FB10F", GL_R11F_G11F_B10F_EXT, {2.5f, 0, 0.75f, 1}, {2, 0, 0.25f, 1}},
    {"Rgba16FFourSamples", GL_RGBA16F_ARB, kBright, kBrightConstant, 4},
    {"Rgba32FFourSamples", GL_RGBA32F_ARB, kBright, kBrightConstant, 4},
};

Color ReadFloats() {
  PresentBeforeTheFirstRead();
  Color pixel{};
  glReadPixels(3, 3, 1, 1, GL_RGBA, GL_FLOAT, pixel.data());
  return pixel;
}

/// A program that writes `kBright` unchanged, as nothing clamps what is written into a buffer of floats.
void DrawBright() {
  constexpr char kText[] = "!!ARBfp1.0\nMOV result.color, {2.5, -1, 0.75, 0.5};\nEND\n";
  GLuint program = 0;
  GL_PROC(GenProgramsARB)(1, &program);
  GL_PROC(BindProgramARB)(GL_FRAGMENT_PROGRAM_ARB, program);
  GL_PROC(ProgramStringARB)(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, std::strlen(kText), kText);
  glEnable(GL_FRAGMENT_PROGRAM_ARB);
  glRectf(-1, -1, 1, 1);
  glDisable(GL_FRAGMENT_PROGRAM_ARB);
  GL_PROC(DeleteProgramsARB)(1, &program);
}

class FloatColorBuffers : public GlTest, public testing::WithParamInterface<FloatBuffer> {
 protected:
  /// Binds an 8 x 8 framebuffer object of the row's format; false where the road has none.
  bool BindTarget() {
    const FloatBuffer& c = GetParam();
    GLint most = 0;
    glGetIntegerv(GL_MAX_SAMPLES_EXT, &most);
    if (c.samples > most) return false;
    // The buffer drawn to, and where one with samples is resolved.
    count_ = c.samples > 0 ? 2 : 1;
    GL_PROC(GenRenderbuffersEXT)(count_, renderbuffers_);
    GL_PROC(GenFramebuffersEXT)(count_, framebuffers_);
    for (int i = count_ - 1; i >= 0; --i) {
      GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, renderbuffers_[i]);
      GL_PROC(RenderbufferStorageMultisampleEXT)(GL_RENDERBUFFER_EXT, i == 0 ? c.samples : 0, c.internalFormat, 8, 8);
      if (glGetError() == GL_INVALID_OPERATION) return false;
      GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffers_[i]);
      GL_PROC(FramebufferRenderbufferEXT)
      (GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, renderbuffers_[i]);
      EXPECT_EQ(GL_PROC(CheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT), GLenum{GL_FRAMEBUFFER_COMPLETE_EXT});
    }
    return true;
  }

  /// A pixel of the target, resolved first where it has samples.
  Color Read() {
    if (count_ == 1) return ReadFloats();
    GL_PROC(BindFramebufferEXT)(GL_DRAW_FRAMEBUFFER_EXT, framebuffers_[1]);
    GL_PROC(BlitFramebufferEXT)(0, 0, 8, 8, 0, 0, 8, 8, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffers_[1]);
    const Color pixel = ReadFloats();
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffers_[0]);
    return pixel;
  }

  void TearDown() override {
    if (count_ > 0) {
      GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
      GL_PROC(DeleteFramebuffersEXT)(count_, framebuffers_);
      GL_PROC(DeleteRenderbuffersEXT)(count_, renderbuffers_);
    }
    GlTest::TearDown();
  }

 private:
  int count_ = 0;
  GLuint framebuffers_[2] = {}, renderbuffers_[2] = {};
};

// A clear of a colour beyond [0, 1] stores what a draw of that colour stores, in the float mode that both run in.
TEST_P(FloatColorBuffers, KeepTheClearColorAsADrawKeepsIt) {
  if (!BindTarget()) GTEST_SKIP() << "the road cannot draw to the format";
  GLboolean floatMode = GL_FALSE;
  glGetBooleanv(GL_RGBA_FLOAT_MODE_ARB, &floatMode);
  EXPECT_TRUE(floatMode);

  ClearTo(kBright);
  EXPECT_TRUE(IsColor(Read(), GetParam().holds, 0)) << "cleared";
  ClearTo(kBlack);
  DrawBright();
  EXPECT_TRUE(IsColor(Read(), GetParam().holds, 0)) << "drawn";
}

// Nor is the blend constant clamped while the fragment colour is not; while it is, the constant is clamped too. The
// constant is set first, while the window is bound, so it has to follow the target into the target's own format and
// each later change of the clamp.
TEST_P(FloatColorBuffers, BlendWithTheirConstantClampedAsTheFragmentColorIs) {
  GL_PROC(BlendColor)(kBrightConstant[0], kBrightConstant[1], kBrightConstant[2], kBrightConstant[3]);
  if (!BindTarget()) GTEST_SKIP() << "the road cannot draw to the format";
  Color clamped = GetParam().blends;
  for (float& channel : clamped) channel = std::clamp(channel, 0.0f, 1.0f);
  const struct {
    GLenum clamp;
    Color blends;
  } kClamps[] = {{GL_FIXED_ONLY_ARB, GetParam().blends}, {GL_TRUE, clamped}, {GL_FALSE, GetParam().blends}};
  glBlendFunc(GL_CONSTANT_COLOR, GL_ZERO);
  glColor4f(1, 1, 1, 1);
  for (const auto& c : kClamps) {
    GL_PROC(ClampColor)(GL_CLAMP_FRAGMENT_COLOR_ARB, c.clamp);
    ClearTo(kBlack);
    glEnable(GL_BLEND);
    glRectf(-1, -1, 1, 1);
    glDisable(GL_BLEND);
    EXPECT_TRUE(IsColor(Read(), c.blends, 0)) << "clamp " << std::hex << c.clamp;
  }
}

INSTANTIATE_TEST_SUITE_P(Renderbuffers, FloatColorBuffers, testing::ValuesIn(kFloatBuffers),
                         [](auto& info) { return std::string(info.param.name); });

/// The half nearest a positive float, ties to even: a half keeps 11 bits from 2^-14 up, and steps of 2^-24 below.
float NearestHalf(float value) {
  const double unit = std::ldexp(1.0, std::max(std::ilogb(value), -14) - 10);
  return static_cast<float>(std::nearbyint(value / unit) * unit);
}

using HalfFloatBuffers = GlTest;

// A float colour written into a buffer of halves is rounded to the nearest half, ties to even, whether glDrawPixels or
// a fragment program writes it. Each value lies a quarter, a half or three quarters of a step past a half.
TEST_F(HalfFloatBuffers, TakeTheNearestHalfOfEachColor) {
  constexpr Color kColors[] = {{1 + 0x1p-11f, 1 + 0x3p-11f, 1 + 0x1p-12f, 1 + 0x3p-12f},
                               {1000.25f, 1000.75f, 0.5f + 0x5p-13f, 0x1.8p-20f},
                               {0x2.8p-24f, 0x3.8p-24f, 0.25f + 0x7p-14f, 3 + 0x3p-10f}};
  constexpr int kCount = static_cast<int>(std::size(kColors));
  GLuint renderbuffer = 1, framebuffer = 1, program = 1;
  GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, renderbuffer);
  GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, GL_RGBA16F_ARB, kCount, 2);
  if (glGetError() == GL_INVALID_OPERATION) GTEST_SKIP() << "the chip cannot draw to the format";
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
  GL_PROC(FramebufferRenderbufferEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, renderbuffer);
  ASSERT_EQ(GL_PROC(CheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT), GLenum{GL_FRAMEBUFFER_COMPLETE_EXT});
  glViewport(0, 0, kCount, 2);
  glMatrixMode(GL_PROJECTION);
  glOrtho(0, kCount, 0, 2, -1, 1);

  // Row 0 by glDrawPixels, row 1 by a program that writes its local parameter, a pixel at a time.
  GL_PROC(WindowPos2i)(0, 0);
  glDrawPixels(kCount, 1, GL_RGBA, GL_FLOAT, kColors);
  constexpr char kText[] = "!!ARBfp1.0\nMOV result.color, program.local[0];\nEND\n";
  GL_PROC(BindProgramARB)(GL_FRAGMENT_PROGRAM_ARB, program);
  GL_PROC(ProgramStringARB)(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, std::strlen(kText), kText);
  glEnable(GL_FRAGMENT_PROGRAM_ARB);
  for (int i = 0; i < kCount; ++i) {
    GL_PROC(ProgramLocalParameter4fvARB)(GL_FRAGMENT_PROGRAM_ARB, 0, kColors[i].data());
    glRecti(i, 1, i + 1, 2);
  }
  glDisable(GL_FRAGMENT_PROGRAM_ARB);
  glLoadIdentity();

  std::vector<Color> pixels(2 * kCount);
  PresentBeforeTheFirstRead();
  glReadPixels(0, 0, kCount, 2, GL_RGBA, GL_FLOAT, pixels.data());
  for (int row = 0; row < 2; ++row) {
    for (int i = 0; i < kCount; ++i) {
      Color expected = kColors[i];
      for (float& c : expected) c = NearestHalf(c);
      EXPECT_EQ(pixels[row * kCount + i], expected) << (row == 0 ? "drawn pixel " : "program's pixel ") << i;
    }
  }
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
  GL_PROC(DeleteFramebuffersEXT)(1, &framebuffer);
  GL_PROC(DeleteRenderbuffersEXT)(1, &renderbuffer);
  GL_PROC(DeleteProgramsARB)(1, &program);
}

struct FloatPixelType {
  const char* name;
  int pixelType;
  Color holds;
};

constexpr FloatPixelType kFloatPixelTypes[] = {
    {"Floats", WGL_TYPE_RGBA_FLOAT_VEK, kBright},
    {"UnsignedPackedFloats", WGL_TYPE_RGBA_UNSIGNED_FLOAT_EXT, {2.5f, 0, 0.75f, 1}},
};

using FloatPbuffers = GlTest;

// A pbuffer of a float pixel type is in float mode and keeps its clear colour, as a framebuffer object of its format.
TEST_F(FloatPbuffers, AreDrawnAndClearedAsTheirPixelTypeHolds) {
  for (const FloatPixelType& type : kFloatPixelTypes) {
    SCOPED_TRACE(type.name);
    const int format = chooseFormat({WGL_DRAW_TO_PBUFFER_ARB, TRUE, WGL_PIXEL_TYPE_ARB, type.pixelType});
    if (format == 0) continue;  // The chip has no such format: its GL string does not offer the pixel type.
    const int none[] = {0};
    const HPBUFFERARB pbuffer = Proc<PFNWGLCREATEPBUFFERARBPROC>("wglCreatePbufferARB")(dc, format, 8, 8, none);
    ASSERT_TRUE(pbuffer);
    const HDC pbufferDc = Proc<PFNWGLGETPBUFFERDCARBPROC>("wglGetPbufferDCARB")(pbuffer);
    const HGLRC pbufferContext = wglCreateContext(pbufferDc);
    ASSERT_TRUE(wglMakeCurrent(pbufferDc, pbufferContext));

    GLboolean floatMode = GL_FALSE;
    glGetBooleanv(GL_RGBA_FLOAT_MODE_ARB, &floatMode);
    EXPECT_TRUE(floatMode);
    ClearTo(kBright);
    EXPECT_TRUE(IsColor(ReadFloats(), type.holds, 0)) << "cleared";
    ClearTo(kBlack);
    DrawBright();
    EXPECT_TRUE(IsColor(ReadFloats(), type.holds, 0)) << "drawn";
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});

    ASSERT_TRUE(wglMakeCurrent(dc, context));
    wglDeleteContext(pbufferContext);
    Proc<PFNWGLRELEASEPBUFFERDCARBPROC>("wglReleasePbufferDCARB")(pbuffer, pbufferDc);
    Proc<PFNWGLDESTROYPBUFFERARBPROC>("wglDestroyPbufferARB")(pbuffer);
  }
}

}  // namespace
}  // namespace vek::test
