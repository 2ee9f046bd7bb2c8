#include <array>
#include <cmath>

#include "support/gl_fixture.h"

namespace vek::test {
namespace {

/// Red, green, blue, alpha, depth and stencil.
using Bits = std::array<GLint, 6>;
constexpr GLenum kBitNames[] = {GL_RED_BITS,   GL_GREEN_BITS, GL_BLUE_BITS,
                                GL_ALPHA_BITS, GL_DEPTH_BITS, GL_STENCIL_BITS};

Bits DrawnBits() {
  Bits bits;
  for (size_t i = 0; i < bits.size(); ++i) {
    bits[i] = -1;
    glGetIntegerv(kBitNames[i], &bits[i]);
  }
  return bits;
}

enum class Point { Color, Depth, DepthStencil };

struct BitsCase {
  const char* name;
  bool texture;
  GLenum internalFormat;
  Point point;
  /// Colour that reads back as fractions of its range, whose precision the red bits must describe.
  bool fixed = false;
};

constexpr BitsCase kCases[] = {
    {"Rgba8Renderbuffer", false, GL_RGBA8, Point::Color, true},
    {"Rgba16Renderbuffer", false, GL_RGBA16, Point::Color, true},
    {"Rgba16FRenderbuffer", false, GL_RGBA16F_ARB, Point::Color},
    {"Rgba32FRenderbuffer", false, GL_RGBA32F_ARB, Point::Color},
    {"Depth16Renderbuffer", false, GL_DEPTH_COMPONENT16, Point::Depth},
    {"Depth24Stencil8Renderbuffer", false, GL_DEPTH24_STENCIL8_EXT, Point::DepthStencil},
    {"Rgba8Texture", true, GL_RGBA8, Point::Color, true},
    {"Rgba16Texture", true, GL_RGBA16, Point::Color, true},
    {"Rgba32FTexture", true, GL_RGBA32F_ARB, Point::Color},
    {"Depth24Texture", true, GL_DEPTH_COMPONENT24, Point::Depth},
};

/// The sizes that the attached object itself reports for its image.
Bits ObjectBits(bool texture) {
  Bits bits{};
  constexpr GLenum kTextureNames[] = {GL_TEXTURE_RED_SIZE,   GL_TEXTURE_GREEN_SIZE, GL_TEXTURE_BLUE_SIZE,
                                      GL_TEXTURE_ALPHA_SIZE, GL_TEXTURE_DEPTH_SIZE, GL_TEXTURE_STENCIL_SIZE_EXT};
  for (size_t i = 0; i < bits.size(); ++i) {
    if (texture)
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, kTextureNames[i], &bits[i]);
    else
      GL_PROC(GetRenderbufferParameterivEXT)(GL_RENDERBUFFER_EXT, GLenum(GL_RENDERBUFFER_RED_SIZE_EXT + i), &bits[i]);
  }
  return bits;
}

/// A red cleared to `red` and read back as a float is a step of a range of `bits` bits, the nearest to it.
::testing::AssertionResult HoldsRedIn(GLint bits, float red) {
  float pixel[4] = {};
  glReadPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, pixel);
  const double steps = std::ldexp(1.0, bits) - 1, read = pixel[0] * steps;
  if (std::abs(read - std::round(read)) < 0.01 && std::abs(read - red * steps) <= 1)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "red " << pixel[0] << " is no step of " << bits << " bits near " << red;
}

/// With a framebuffer object bound for drawing, the pixel format's bits give way to those of its attachments, as
/// their own size queries report them; binding the window again gives its bits back.
class FramebufferBits : public GlTest, public testing::WithParamInterface<BitsCase> {};

TEST_P(FramebufferBits, FollowTheAttachmentsOfTheDrawFramebuffer) {
  const BitsCase& c = GetParam();
  PIXELFORMATDESCRIPTOR descriptor = {};
  ASSERT_NE(DescribePixelFormat(dc, pixelFormat, sizeof descriptor, &descriptor), 0);
  const Bits window = {descriptor.cRedBits,   descriptor.cGreenBits, descriptor.cBlueBits,
                       descriptor.cAlphaBits, descriptor.cDepthBits, descriptor.cStencilBits};
  EXPECT_EQ(DrawnBits(), window);

  GLuint framebuffer = 0, object = 0;
  GL_PROC(GenFramebuffersEXT)(1, &framebuffer);
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
  const bool depth = c.point != Point::Color;
  if (c.texture) {
    glGenTextures(1, &object);
    glBindTexture(GL_TEXTURE_2D, object);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(c.internalFormat), 16, 16, 0,
                 depth ? GL_DEPTH_COMPONENT : GL_RGBA, GL_FLOAT, nullptr);
  } else {
    GL_PROC(GenRenderbuffersEXT)(1, &object);
    GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, object);
    GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, c.internalFormat, 16, 16);
  }
  ASSERT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  const auto attach = [&](GLenum point) {
    if (c.texture)
      GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, point, GL_TEXTURE_2D, object, 0);
    else
      GL_PROC(FramebufferRenderbufferEXT)(GL_FRAMEBUFFER_EXT, point, GL_RENDERBUFFER_EXT, object);
  };
  attach(depth ? GL_DEPTH_ATTACHMENT_EXT : GL_COLOR_ATTACHMENT0_EXT);
  if (c.point == Point::DepthStencil) attach(GL_STENCIL_ATTACHMENT_EXT);
  if (depth) glDrawBuffer(GL_NONE), glReadBuffer(GL_NONE);

  const Bits sizes = ObjectBits(c.texture);
  Bits expected{};
  for (size_t i = depth ? 4 : 0; i < (depth ? 6 : 4); ++i) expected[i] = sizes[i];
  if (c.point == Point::Depth) expected[5] = 0;
  EXPECT_EQ(DrawnBits(), expected);
  EXPECT_GT(expected[depth ? 4 : 0], 0) << "the object reports no size";

  if (c.fixed) {
    ASSERT_EQ(GL_PROC(CheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT), GLenum{GL_FRAMEBUFFER_COMPLETE_EXT});
    glDisable(GL_DITHER);
    glClearColor(0.41f, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_TRUE(HoldsRedIn(sizes[0], 0.41f));
  }

  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
  EXPECT_EQ(DrawnBits(), window);
  GL_PROC(DeleteFramebuffersEXT)(1, &framebuffer);
  c.texture ? glDeleteTextures(1, &object) : GL_PROC(DeleteRenderbuffersEXT)(1, &object);
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

INSTANTIATE_TEST_SUITE_P(Get, FramebufferBits, testing::ValuesIn(kCases), [](auto& info) { return info.param.name; });

/// The colour bits are those of the first draw buffer's attachment, not of the first attachment.
class FramebufferDrawBufferBits : public GlTest {};

TEST_F(FramebufferDrawBufferBits, AreTheFirstDrawBuffers) {
  GLuint framebuffer = 0, renderbuffers[2] = {};
  GL_PROC(GenFramebuffersEXT)(1, &framebuffer);
  GL_PROC(GenRenderbuffersEXT)(2, renderbuffers);
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
  constexpr GLenum kFormats[] = {GL_RGBA8, GL_RGBA32F_ARB};
  for (int i = 0; i < 2; ++i) {
    GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, renderbuffers[i]);
    GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, kFormats[i], 16, 16);
    GL_PROC(FramebufferRenderbufferEXT)
    (GL_FRAMEBUFFER_EXT, GLenum(GL_COLOR_ATTACHMENT0_EXT + i), GL_RENDERBUFFER_EXT, renderbuffers[i]);
  }
  const Bits eight = {8, 8, 8, 8, 0, 0}, floats = {32, 32, 32, 32, 0, 0};
  EXPECT_EQ(DrawnBits(), eight);
  glDrawBuffer(GL_COLOR_ATTACHMENT1_EXT);
  EXPECT_EQ(DrawnBits(), floats);
  glDrawBuffer(GL_NONE);
  EXPECT_EQ(DrawnBits(), Bits{});
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
  GL_PROC(DeleteFramebuffersEXT)(1, &framebuffer);
  GL_PROC(DeleteRenderbuffersEXT)(2, renderbuffers);
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

}  // namespace
}  // namespace vek::test
