/*
 * Checks that GL's answers about bit depths and buffer modes follow the framebuffer bound for
 * drawing and agree with what its images really store. Window answers are compared with the pixel
 * format that Windows describes, and object answers with the attachment's own size queries or with
 * tables of expected sizes. Some tests also clear or draw and read back, so that a reported
 * precision or sRGB capability is held against real pixels. The size arrays share a fixed
 * component order, which the lists of query names and the case tables must keep.
 */
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "support/gl_fixture.h"

namespace vek::test {
namespace {

/// Red, green, blue, alpha, depth and stencil.
using Bits = std::array<GLint, 6>;
// The order is that of Bits, and the tests rely on the first four entries being colour and the
// last two depth and stencil.
constexpr GLenum kBitNames[] = {GL_RED_BITS,   GL_GREEN_BITS, GL_BLUE_BITS,
                                GL_ALPHA_BITS, GL_DEPTH_BITS, GL_STENCIL_BITS};

Bits DrawnBits() {
  Bits bits;
  for (size_t i = 0; i < bits.size(); ++i) {
    // No size is negative, so a query that fails and writes nothing shows up as -1 instead of
    // passing for 0.
    bits[i] = -1;
    glGetIntegerv(kBitNames[i], &bits[i]);
  }
  return bits;
}

// DepthStencil attaches one object to both points, while Depth leaves the stencil point empty.
enum class Point { Color, Depth, DepthStencil };

struct BitsCase {
  const char* name;
  // Chooses between a level of a 2D texture and a renderbuffer, which have different calls for
  // storage, attachment and size.
  bool texture;
  GLenum internalFormat;
  Point point;
  /// Colour that reads back as fractions of its range, whose precision the red bits must describe.
  bool fixed = false;
};

// The float and depth formats leave `fixed` off, since the check of steps applies only to
// normalized colour.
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
  // The texture size names are not consecutive values, so they are listed, in the order of Bits.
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
  // Eight bits have 255 steps, so 0.41 falls at 104.55 and may be stored as 104 or 105.
  const double steps = std::ldexp(1.0, bits) - 1, read = pixel[0] * steps;
  // The first condition catches storage finer than reported: 16-bit red read in 8-bit steps gives
  // about 104.549, which is no whole step. The second catches coarser storage: 105/255 is exactly
  // step 26985 of 16 bits, but the nearest to 0.41 is 26869.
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
  // The expected window values come from the system's description of the format and not from GL,
  // so the two sources check each other.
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
  // Attaches the one object under test to a point; it is called twice for a combined depth and
  // stencil image.
  const auto attach = [&](GLenum point) {
    if (c.texture)
      GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, point, GL_TEXTURE_2D, object, 0);
    else
      GL_PROC(FramebufferRenderbufferEXT)(GL_FRAMEBUFFER_EXT, point, GL_RENDERBUFFER_EXT, object);
  };
  attach(depth ? GL_DEPTH_ATTACHMENT_EXT : GL_COLOR_ATTACHMENT0_EXT);
  if (c.point == Point::DepthStencil) attach(GL_STENCIL_ATTACHMENT_EXT);
  // There is no colour attachment, and the EXT extension counts a framebuffer whose draw or read
  // buffer names an empty point as incomplete.
  if (depth) glDrawBuffer(GL_NONE), glReadBuffer(GL_NONE);

  const Bits sizes = ObjectBits(c.texture);
  Bits expected{};
  // Colour cases expect entries 0 to 3 from the object and zeros for depth and stencil; depth
  // cases expect entries 4 and 5 and zeros for colour.
  for (size_t i = depth ? 4 : 0; i < (depth ? 6 : 4); ++i) expected[i] = sizes[i];
  EXPECT_EQ(DrawnBits(), expected);
  // Without this, an object and a framebuffer that both answered 0 would agree and the test would
  // pass.
  EXPECT_GT(expected[depth ? 4 : 0], 0) << "the object reports no size";

  if (c.fixed) {
    ASSERT_EQ(GL_PROC(CheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT), GLenum{GL_FRAMEBUFFER_COMPLETE_EXT});
    // Dithering may move the stored value off the nearest step, which the check of the red would
    // then reject.
    glDisable(GL_DITHER);
    glClearColor(0.41f, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_TRUE(HoldsRedIn(sizes[0], 0.41f));
  }

  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
  // The window's bits must come back after the object's, with no other call in between.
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
  // The formats differ in size, so the answer tells which attachment it was taken from.
  constexpr GLenum kFormats[] = {GL_RGBA8, GL_RGBA32F_ARB};
  for (int i = 0; i < 2; ++i) {
    GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, renderbuffers[i]);
    GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, kFormats[i], 16, 16);
    GL_PROC(FramebufferRenderbufferEXT)
    (GL_FRAMEBUFFER_EXT, GLenum(GL_COLOR_ATTACHMENT0_EXT + i), GL_RENDERBUFFER_EXT, renderbuffers[i]);
  }
  const Bits eight = {8, 8, 8, 8, 0, 0}, floats = {32, 32, 32, 32, 0, 0};
  // A new framebuffer object draws to attachment 0, so its eight bits are expected before any
  // choice of draw buffer.
  EXPECT_EQ(DrawnBits(), eight);
  glDrawBuffer(GL_COLOR_ATTACHMENT1_EXT);
  EXPECT_EQ(DrawnBits(), floats);
  glDrawBuffer(GL_NONE);
  // With no draw buffer there is no colour to describe, even though two images are still attached.
  EXPECT_EQ(DrawnBits(), Bits{});
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
  GL_PROC(DeleteFramebuffersEXT)(1, &framebuffer);
  GL_PROC(DeleteRenderbuffersEXT)(2, renderbuffers);
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

/// Double buffering, stereo, RGBA or index mode, the index and accumulation bits and the float mode are the window's,
/// and a framebuffer object's while one is bound for drawing: single-buffered, not stereo, RGBA with no index bits and
/// no accumulation buffer, in float mode where its colour holds floats.
class FramebufferModes : public GlTest {
 protected:
  // Asks for a window with accumulation bits, so that the zeros expected of the objects differ
  // from the window's answers.
  FramebufferModes() { options.accum = true; }
};

TEST_F(FramebufferModes, AreThoseOfTheFramebufferBound) {
  struct Mode {
    GLenum name;
    /// With an RGBA8 and with an RGBA16F renderbuffer attached.
    GLint fixed, floats;
  };
  // The order must match that of `window` below, as the answers are compared position by position.
  constexpr Mode kModes[] = {{GL_DOUBLEBUFFER, 0, 0},       {GL_STEREO, 0, 0},          {GL_RGBA_MODE, 1, 1},
                             {GL_INDEX_MODE, 0, 0},         {GL_INDEX_BITS, 0, 0},      {GL_ACCUM_RED_BITS, 0, 0},
                             {GL_ACCUM_GREEN_BITS, 0, 0},   {GL_ACCUM_BLUE_BITS, 0, 0}, {GL_ACCUM_ALPHA_BITS, 0, 0},
                             {GL_RGBA_FLOAT_MODE_ARB, 0, 1}};
  const auto answers = [&] {
    std::vector<GLint> values;
    for (const Mode& mode : kModes) {
      // Starts from -1, which none of the expected values is, so an unanswered query is noticed.
      values.push_back(-1);
      glGetIntegerv(mode.name, &values.back());
    }
    return values;
  };
  PIXELFORMATDESCRIPTOR descriptor = {};
  ASSERT_NE(DescribePixelFormat(dc, pixelFormat, sizeof descriptor, &descriptor), 0);
  const bool index = descriptor.iPixelType == PFD_TYPE_COLORINDEX;
  const std::vector<GLint> window = {(descriptor.dwFlags & PFD_DOUBLEBUFFER) != 0,
                                     (descriptor.dwFlags & PFD_STEREO) != 0,
                                     !index,
                                     index,
                                     index ? descriptor.cColorBits : 0,
                                     descriptor.cAccumRedBits,
                                     descriptor.cAccumGreenBits,
                                     descriptor.cAccumBlueBits,
                                     descriptor.cAccumAlphaBits,
                                     0};
  // These two make sure that the window and the object have different answers. If both were
  // single-buffered without accumulation, the comparisons could not tell them apart.
  ASSERT_EQ(window[0], 1) << "the window should be double-buffered";
  ASSERT_GT(window[5], 0) << "the window should have an accumulation buffer";
  EXPECT_EQ(answers(), window);

  for (const bool floats : {false, true}) {
    SCOPED_TRACE(floats ? "RGBA16F" : "RGBA8");
    GLuint framebuffer = 0, renderbuffer = 0;
    GL_PROC(GenFramebuffersEXT)(1, &framebuffer);
    GL_PROC(GenRenderbuffersEXT)(1, &renderbuffer);
    GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, renderbuffer);
    GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, floats ? GL_RGBA16F_ARB : GL_RGBA8, 16, 16);
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
    GL_PROC(FramebufferRenderbufferEXT)
    (GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, renderbuffer);
    std::vector<GLint> object;
    for (const Mode& mode : kModes) object.push_back(floats ? mode.floats : mode.fixed);
    EXPECT_EQ(answers(), object);
    // Only the framebuffer drawn to counts.
    GL_PROC(BindFramebufferEXT)(GL_DRAW_FRAMEBUFFER_EXT, 0);
    EXPECT_EQ(answers(), window);

    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
    GL_PROC(DeleteFramebuffersEXT)(1, &framebuffer);
    GL_PROC(DeleteRenderbuffersEXT)(1, &renderbuffer);
  }
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

using FramebufferSrgb = GlTest;

// With a framebuffer object bound for drawing, GL_FRAMEBUFFER_SRGB_CAPABLE_EXT answers whether GL_FRAMEBUFFER_SRGB_EXT
// encodes the writes into its colour image, as a draw of a linear 0.2159 that reads back as 128/255 shows.
TEST_F(FramebufferSrgb, IsCapableWhereADrawIsEncoded) {
  // The test does not say which of these are capable. It demands only that the answer and the
  // drawn result agree for each.
  constexpr GLenum kFormats[] = {GL_RGBA8, GL_SRGB8_ALPHA8, GL_RGBA16F_ARB, GL_RGB10_A2, GL_RGBA16};
  GLuint framebuffer = 0;
  GL_PROC(GenFramebuffersEXT)(1, &framebuffer);
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
  for (const GLenum format : kFormats) {
    SCOPED_TRACE(format);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture, 0);
    ASSERT_EQ(GL_PROC(CheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT), GLenum{GL_FRAMEBUFFER_COMPLETE_EXT});
    GLboolean capable = GL_TRUE;
    glGetBooleanv(GL_FRAMEBUFFER_SRGB_CAPABLE_EXT, &capable);

    // Turned on for each format, capable or not, since the draw has to show whether the flag has
    // any effect there.
    glEnable(GL_FRAMEBUFFER_SRGB_EXT);
    ClearTo(kBlack);
    // Encoded, 0.2159 is stored as about 0.502, which is 128/255; left linear it stays near 0.216,
    // far outside the tolerance.
    glColor4f(0.2159f, 0.2159f, 0.2159f, 1);
    glRectf(-1, -1, 1, 1);
    glDisable(GL_FRAMEBUFFER_SRGB_EXT);
    glColor4f(1, 1, 1, 1);
    const float red = ReadPixel(3, 3)[0];
    // Compares two truth values: both true and both false pass, while a claimed capability without
    // encoding, or encoding without the claim, fails.
    EXPECT_EQ(capable != GL_FALSE, std::abs(red - 128 / 255.0f) < 0.01f) << "red " << red;

    // Detaches the texture before it is deleted, so the framebuffer is empty when the next format
    // arrives.
    GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, 0, 0);
    glDeleteTextures(1, &texture);
  }
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
  GL_PROC(DeleteFramebuffersEXT)(1, &framebuffer);
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

/// Red, green, blue, alpha, luminance, intensity, depth and stencil.
using TextureSizes = std::array<GLint, 8>;
constexpr GLenum kRg16F = 0x883B, kRg32F = 0x8839;

struct SizeCase {
  const char* name;
  GLenum internalFormat;
  /// What the renderbuffer stores: a colour format that names fewer channels than it keeps reports those it keeps.
  Bits renderbuffer;
  /// For a format that textures take as well.
  std::optional<TextureSizes> texture;
  /// Taken by chips that can draw to it only.
  bool needsFeature = false;
};
void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

// Entries left out at the end are zero: TextureSizes{8, 8, 8} has no alpha, luminance, intensity,
// depth or stencil. A luminance format has its bits in the fifth place, not in red.
constexpr SizeCase kSizeCases[] = {
    {"Rgb8", GL_RGB8, {8, 8, 8, 8}, TextureSizes{8, 8, 8}},
    {"Rgba8", GL_RGBA8, {8, 8, 8, 8}, TextureSizes{8, 8, 8, 8}},
    {"Depth16", GL_DEPTH_COMPONENT16, {0, 0, 0, 0, 16, 0}, TextureSizes{0, 0, 0, 0, 0, 0, 16}},
    {"Depth24", GL_DEPTH_COMPONENT24, {0, 0, 0, 0, 24, 0}, TextureSizes{0, 0, 0, 0, 0, 0, 24}},
    {"Depth24Stencil8", GL_DEPTH24_STENCIL8_EXT, {0, 0, 0, 0, 24, 8}, TextureSizes{0, 0, 0, 0, 0, 0, 24, 8}},
    {"Stencil8", GL_STENCIL_INDEX8_EXT, {0, 0, 0, 0, 24, 8}},
    {"Luminance16F", GL_LUMINANCE16F_ARB, {}, TextureSizes{0, 0, 0, 0, 16}},
    {"Intensity32F", GL_INTENSITY32F_ARB, {}, TextureSizes{0, 0, 0, 0, 0, 32}},
    {"Alpha16F", GL_ALPHA16F_ARB, {0, 0, 0, 16}, TextureSizes{0, 0, 0, 16}},
    {"LuminanceAlpha32F", GL_LUMINANCE_ALPHA32F_ARB, {0, 0, 0, 32}, TextureSizes{0, 0, 0, 32, 32}},
    {"Rgb16F", GL_RGB16F_ARB, {16, 16, 16}, TextureSizes{16, 16, 16}},
    {"Rgba32F", GL_RGBA32F_ARB, {32, 32, 32, 32}, TextureSizes{32, 32, 32, 32}},
    {"Rg16F", kRg16F, {16, 16}},
    {"Rg32F", kRg32F, {32, 32}},
    {"R11FG11FB10F", GL_R11F_G11F_B10F_EXT, {11, 11, 10}, std::nullopt, true},
    {"Rgb9E5", GL_RGB9_E5_EXT, {9, 9, 9}, std::nullopt, true},
};

// Reads level 0 of the texture bound at the time, so the caller must bind it first. The names keep
// the order of TextureSizes.
TextureSizes LevelSizes() {
  constexpr GLenum kNames[] = {GL_TEXTURE_RED_SIZE,   GL_TEXTURE_GREEN_SIZE,      GL_TEXTURE_BLUE_SIZE,
                               GL_TEXTURE_ALPHA_SIZE, GL_TEXTURE_LUMINANCE_SIZE,  GL_TEXTURE_INTENSITY_SIZE,
                               GL_TEXTURE_DEPTH_SIZE, GL_TEXTURE_STENCIL_SIZE_EXT};
  TextureSizes sizes{};
  for (size_t i = 0; i < sizes.size(); ++i) glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, kNames[i], &sizes[i]);
  return sizes;
}

/// The size queries of a renderbuffer and of a texture level give the bits of each component that is kept, and 0 for
/// the others.
class ObjectSizes : public GlTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(ObjectSizes, AreThoseOfWhatIsStored) {
  const SizeCase& c = GetParam();
  GLuint renderbuffer = 0;
  GL_PROC(GenRenderbuffersEXT)(1, &renderbuffer);
  GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, renderbuffer);
  GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, c.internalFormat, 16, 16);
  // Reading the error also clears it, so it is kept for the two checks that follow.
  const GLenum error = glGetError();
  // Only formats marked as needing the feature may be refused, and only with this error; for the
  // others the same refusal fails the assertion below.
  if (c.needsFeature && error == GL_INVALID_OPERATION) {
    GL_PROC(DeleteRenderbuffersEXT)(1, &renderbuffer);
    GTEST_SKIP() << "the chip cannot draw to the format";
  }
  ASSERT_EQ(error, GLenum{GL_NO_ERROR});
  EXPECT_EQ(ObjectBits(false), c.renderbuffer);
  GL_PROC(DeleteRenderbuffersEXT)(1, &renderbuffer);

  if (c.texture) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Entry 6 is depth and entry 7 is stencil. The upload's format and type are derived from them
    // so that each fits the internal format.
    const bool depth = (*c.texture)[6] != 0;
    // A stencil size calls for the packed 24 and 8 bit layout, and a depth size alone for depth
    // floats. Luminance, intensity and alpha formats go through GL_RGBA, from which GL picks the
    // channels they keep.
    const GLenum format = (*c.texture)[7] ? GL_DEPTH_STENCIL_EXT : depth ? GL_DEPTH_COMPONENT : GL_RGBA;
    const GLenum type = (*c.texture)[7] ? GL_UNSIGNED_INT_24_8_EXT : GL_FLOAT;
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(c.internalFormat), 16, 16, 0, format, type, nullptr);
    ASSERT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    EXPECT_EQ(LevelSizes(), *c.texture);
    glDeleteTextures(1, &texture);
  }
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

INSTANTIATE_TEST_SUITE_P(Get, ObjectSizes, testing::ValuesIn(kSizeCases), [](auto& info) { return info.param.name; });

}  // namespace
}  // namespace vek::test
