#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>

#include "renderer_test.h"
#include "support/gl_fixture.h"

namespace vek::test {
namespace {

constexpr Color kNothing = {0, 0, 0, 0};

/// No two pixels near each other are alike.
Color Pattern(int x, int y) {
  const auto level = [](int value) { return static_cast<float>(value & 255) / 255; };
  return {level(5 * x + 9), level(7 * y + 20), level(x + 3 * y), 1};
}

std::vector<uint8_t> PatternImage(int width, int height) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < width * height; ++i)
    for (float value : Pattern(i % width, i / width)) bytes.push_back(static_cast<uint8_t>(value * 255 + 0.5f));
  return bytes;
}

bool Inside(int x, int y, int left, int bottom, int width, int height) {
  return x >= left && x < left + width && y >= bottom && y < bottom + height;
}

class PixelRectangles : public GlTest {
 protected:
  void SetUp() override {
    open();
    clear();
  }

  static void clear() { ClearTo(kNothing, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT); }
  static void moveTo(float x, float y, float z = 0) { GL_PROC(WindowPos3f)(x, y, z); }
  static void drawPattern(int width, int height) {
    glDrawPixels(width, height, GL_RGBA, GL_UNSIGNED_BYTE, PatternImage(width, height).data());
  }
  template <class T>
  static std::vector<T> readRow(int x, int y, int width, GLenum format, GLenum type) {
    std::vector<T> values(width);
    PresentBeforeTheFirstRead();
    glReadPixels(x, y, width, 1, format, type, values.data());
    return values;
  }
};

// A zoomed pixel covers the window's pixels whose centres lie within its zoomed extent, fractional factors included:
// the image is not stretched to a whole number of pixels. A centre on the edge between two zoomed pixels belongs to
// the one whose left or bottom edge it is, whichever way the factor runs: the factors of halves put centres there. The
// fractional factors have a raster position on a pixel corner, which the roads that round it and the one that does not
// read alike.
TEST_F(PixelRectangles, AnImageLiesAtTheRasterPositionUnderAnyZoom) {
  const struct {
    float zoomX, zoomY, rasterX, rasterY;
  } kCases[] = {
      {1, 1, 30.3f, 19.6f}, {2, -1, 30.3f, 19.6f},  {-2, 3, 30.3f, 19.6f}, {10, 10, 30.3f, 19.6f}, {0, 1, 30.3f, 19.6f},
      {0.4f, 0.6f, 30, 20}, {-1.4f, 2.2f, 30, 20},  {2.2f, -0.2f, 30, 20}, {-0.6f, -3.4f, 30, 50}, {-1.5f, 1, 30, 20},
      {1, -0.5f, 30, 20},   {-2.5f, -1.5f, 40, 40}, {1.5f, 0.5f, 30, 20},
  };
  // The zoomed pixel whose extent holds the centre at `at`, or has it on its left or bottom edge.
  const auto zoomed = [](double at, double corner, float zoom) {
    const double along = (at - corner) / zoom;
    return static_cast<int>(zoom > 0 ? std::floor(along) : std::ceil(along) - 1);
  };
  for (const auto& c : kCases) {
    clear();
    glPixelZoom(c.zoomX, c.zoomY);
    moveTo(c.rasterX, c.rasterY);
    drawPattern(10, 7);
    EXPECT_TRUE(Shows(readBuffer(),
                      [&](int x, int y) {
                        if (c.zoomX == 0) return kNothing;
                        const double left = std::floor(c.rasterX + 0.5), bottom = std::floor(c.rasterY + 0.5);
                        const int column = zoomed(x + 0.5, left, c.zoomX), row = zoomed(y + 0.5, bottom, c.zoomY);
                        return Inside(column, row, 0, 0, 10, 7) ? Pattern(column, row) : kNothing;
                      }))
        << c.zoomX << " " << c.zoomY;
  }
}

TEST_F(PixelRectangles, TheRasterPositionTakesTheCurrentValuesAndOnlyGlRasterPosIsLit) {
  constexpr float kNoAmbient[] = {0, 0, 0, 1}, kRedGlow[] = {1, 0, 0, 1};
  constexpr GLubyte kDot = 0x80;
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, kNoAmbient);
  glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, kRedGlow);
  glEnable(GL_LIGHTING);
  glColor4f(0.2f, 0.4f, 0.6f, 1);
  GL_PROC(MultiTexCoord4f)(GL_TEXTURE3, 0.5f, 0.25f, 2, 1);

  glRasterPos2f(0, 0);
  glBitmap(1, 1, 0, 0, 0, 0, &kDot);
  moveTo(10, 10);
  glBitmap(1, 1, 0, 0, 0, 0, &kDot);
  EXPECT_PIXEL(32, 32, kRed);
  EXPECT_PIXEL(10, 10, {0.2f, 0.4f, 0.6f, 1});

  Color reported{};
  GL_PROC(ActiveTexture)(GL_TEXTURE3);
  glGetFloatv(GL_CURRENT_RASTER_TEXTURE_COORDS, reported.data());
  EXPECT_EQ(reported, (Color{0.5f, 0.25f, 2, 1}));
}

// glRasterPos gives its texture coordinates the generation and texture matrix that a vertex gets; glWindowPos does
// not. The current coordinates are (0.25, 0.5, 0, 1) and the normal (0.6, 0, 0.8): from the eye at the origin to the
// point (0, 0, -0.5) its reflection is (0.96, 0, 0.28), which the sphere map divides by 2 * |r + (0, 0, 1)| = 3.2.
TEST_F(PixelRectangles, TheRasterTexCoordsGoThroughGenerationAndTheTextureMatrix) {
  const auto generate = [](GLenum coord, GLenum mode, std::array<float, 4> plane = {}) {
    glTexGeni(coord, GL_TEXTURE_GEN_MODE, mode);
    if (mode == GL_OBJECT_LINEAR) glTexGenfv(coord, GL_OBJECT_PLANE, plane.data());
    if (mode == GL_EYE_LINEAR) glTexGenfv(coord, GL_EYE_PLANE, plane.data());
    glEnable(GL_TEXTURE_GEN_S + (coord - GL_S));
  };
  const struct {
    const char* name;
    GLenum unit;
    std::function<void()> set;
    Color expected;
  } kCases[] = {
      {"nothing", GL_TEXTURE0, [] {}, {0.25f, 0.5f, 0, 1}},
      {"texture matrix", GL_TEXTURE0, [] { glMatrixMode(GL_TEXTURE), glTranslatef(0.5f, 0, 0); }, {0.75f, 0.5f, 0, 1}},
      {"object plane, then the matrix of its own unit",
       GL_TEXTURE2,
       [&] {
         generate(GL_S, GL_OBJECT_LINEAR, {2, 0, 0, 0.125f});
         glMatrixMode(GL_TEXTURE), glScalef(1, 2, 1);
       },
       {0.125f, 1, 0, 1}},
      {"eye plane under a moved modelview",
       GL_TEXTURE0,
       [&] {
         generate(GL_T, GL_EYE_LINEAR, {0, 1, 0, 0});
         glMatrixMode(GL_MODELVIEW), glTranslatef(0, 0.75f, 0);
       },
       {0.25f, 0.75f, 0, 1}},
      {"sphere map",
       GL_TEXTURE0,
       [&] { generate(GL_S, GL_SPHERE_MAP), generate(GL_T, GL_SPHERE_MAP); },
       {0.8f, 0.5f, 0, 1}},
      {"normal and reflection maps",
       GL_TEXTURE0,
       [&] { generate(GL_S, GL_REFLECTION_MAP), generate(GL_R, GL_NORMAL_MAP); },
       {0.96f, 0.5f, 0.8f, 1}},
  };
  for (const auto& c : kCases) {
    glPushAttrib(GL_TEXTURE_BIT | GL_ENABLE_BIT | GL_TRANSFORM_BIT);
    GL_PROC(ActiveTexture)(c.unit);
    GL_PROC(MultiTexCoord4f)(c.unit, 0.25f, 0.5f, 0, 1);
    glNormal3f(0.6f, 0, 0.8f);
    c.set();
    glRasterPos3f(0, 0, -0.5f);
    Color reported{};
    glGetFloatv(GL_CURRENT_RASTER_TEXTURE_COORDS, reported.data());
    EXPECT_TRUE(IsColor(reported, c.expected, 1e-6f)) << c.name << ": " << testing::PrintToString(reported);
    moveTo(1, 1);
    glGetFloatv(GL_CURRENT_RASTER_TEXTURE_COORDS, reported.data());
    EXPECT_EQ(reported, (Color{0.25f, 0.5f, 0, 1})) << c.name;
    for (const GLenum mode : {GL_TEXTURE, GL_MODELVIEW}) glMatrixMode(mode), glLoadIdentity();
    glPopAttrib();
  }
}

TEST_F(PixelRectangles, TheRasterColorIsTheLitColorOfTheRasterPosition) {
  // A light from the viewer, a normal tilted away from it, and no local viewer: the half vector is the z axis, so both
  // the diffuse and the specular cosine are the normal's z.
  constexpr Color kLightDiffuse = {0.5f, 0.25f, 1, 1}, kLightSpecular = {0.5f, 0.5f, 0.5f, 1};
  constexpr Color kEmission = {0.1f, 0, 0.05f, 1}, kDiffuse = {0.6f, 0.8f, 0.4f, 0.7f},
                  kSpecular = {0.3f, 0.2f, 0.1f, 1};
  constexpr float kFromViewer[] = {0, 0, 1, 0}, kNormal[] = {0, 0.6f, 0.8f}, kShininess = 2;
  constexpr float kSceneAmbient = 0.2f, kMaterialAmbient = 0.2f;  // the defaults
  glLightfv(GL_LIGHT0, GL_POSITION, kFromViewer);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, kLightDiffuse.data());
  glLightfv(GL_LIGHT0, GL_SPECULAR, kLightSpecular.data());
  glMaterialfv(GL_FRONT, GL_EMISSION, kEmission.data());
  glMaterialfv(GL_FRONT, GL_DIFFUSE, kDiffuse.data());
  glMaterialfv(GL_FRONT, GL_SPECULAR, kSpecular.data());
  glMaterialf(GL_FRONT, GL_SHININESS, kShininess);
  glEnable(GL_LIGHTING), glEnable(GL_LIGHT0);
  glNormal3fv(kNormal);
  glColor4f(0.9f, 0.1f, 0.2f, 0.3f);

  const float cosine = kNormal[2];
  Color lit, withoutSpecular;
  for (int c = 0; c < 3; ++c) {
    withoutSpecular[c] = kEmission[c] + kSceneAmbient * kMaterialAmbient + cosine * kLightDiffuse[c] * kDiffuse[c];
    lit[c] = withoutSpecular[c] + std::pow(cosine, kShininess) * kLightSpecular[c] * kSpecular[c];
  }
  lit[3] = withoutSpecular[3] = kDiffuse[3];

  constexpr GLubyte kDot = 0x80;
  glRasterPos2f(0, 0);
  Color reported{};
  glGetFloatv(GL_CURRENT_RASTER_COLOR, reported.data());
  EXPECT_TRUE(IsColor(reported, lit, 1e-5f));
  glBitmap(1, 1, 0, 0, 0, 0, &kDot);
  EXPECT_PIXEL(32, 32, lit);

  // Where the light model keeps the specular part apart, the raster colour is without it, and colour sum adds it to
  // the bitmap's fragments.
  glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
  glRasterPos2f(0, 0);
  glGetFloatv(GL_CURRENT_RASTER_COLOR, reported.data());
  EXPECT_TRUE(IsColor(reported, withoutSpecular, 1e-5f));
  glBitmap(1, 1, 1, 0, 0, 0, &kDot);
  EXPECT_PIXEL(31, 32, lit);

  // A window position is not lit.
  moveTo(10, 10);
  glGetFloatv(GL_CURRENT_RASTER_COLOR, reported.data());
  EXPECT_EQ(reported, (Color{0.9f, 0.1f, 0.2f, 0.3f}));
}

TEST_F(PixelRectangles, BandsLeaveNoSeamsAndTheRasterPositionStays) {
  constexpr int kWidth = 9000, kHeight = 60;
  moveTo(-8160, 62);
  glPixelZoom(1, -1);
  drawPattern(kWidth, kHeight);
  EXPECT_TRUE(
      Shows(readBuffer(), [](int x, int y) { return y >= 2 && y < 62 ? Pattern(x + 8160, 61 - y) : kNothing; }));
  float position[4];
  glGetFloatv(GL_CURRENT_RASTER_POSITION, position);
  EXPECT_EQ(position[1], 62);
}

// Pixel rectangles reach every buffer that the draw buffer names, though a window of one eye leaves gaps in the list
// of its buffers: GL_FRONT_AND_BACK and GL_LEFT name the front and the back.
TEST_F(PixelRectangles, ReachEveryDrawBufferOfTheWindow) {
  constexpr uint8_t kRow[] = {0xFF, 0xFF};
  PresentBeforeTheFirstRead();
  for (const GLenum drawn : {GL_FRONT_AND_BACK, GL_LEFT}) {
    glDrawBuffer(drawn);
    clear();
    moveTo(2, 2);
    glDrawPixels(2, 2, GL_RGBA, GL_UNSIGNED_BYTE, PatternImage(2, 2).data());
    glColor3f(0, 1, 0);
    moveTo(10, 2);
    glBitmap(16, 1, 0, 0, 0, 0, kRow);
    glReadBuffer(GL_FRONT);
    moveTo(30, 2);
    glCopyPixels(2, 2, 2, 2, GL_COLOR);
    for (const GLenum read : {GL_FRONT, GL_BACK}) {
      glReadBuffer(read);
      EXPECT_PIXEL(3, 3, Pattern(1, 1)) << std::hex << drawn << " " << read;
      EXPECT_PIXEL(12, 2, kGreen) << std::hex << drawn << " " << read;
      EXPECT_PIXEL(31, 2, Pattern(1, 0)) << std::hex << drawn << " " << read;
    }
  }
  glDrawBuffer(GL_BACK);
  glReadBuffer(GL_BACK);
}

TEST_F(PixelRectangles, PixelsAreFragmentsButNoPolygonAndTheStateSurvives) {
  const auto drawSquare = [] { glRectf(-1, -1, 0, 0); };
  const double kPlane[] = {-1, 0, 0, -0.5};
  glClipPlane(GL_CLIP_PLANE0, kPlane);
  glEnable(GL_CLIP_PLANE0);
  glFrontFace(GL_CW);
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  glViewport(8, 8, 48, 48);
  glColor3f(0, 1, 0);
  drawSquare();
  const Picture before = readBuffer();

  ClearTo(kBlue);
  glEnable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  glEnable(GL_SCISSOR_TEST);
  glScissor(2, 3, 50, 40);
  moveTo(0, 0);
  drawPattern(64, 64);
  EXPECT_TRUE(Shows(readBuffer(), [](int x, int y) {
    return Inside(x, y, 2, 3, 50, 40) ? Color{Pattern(x, y)[0], Pattern(x, y)[1], 1, 1} : kBlue;
  }));

  for (GLenum capability : {GL_CULL_FACE, GL_BLEND, GL_SCISSOR_TEST}) glDisable(capability);
  drawPattern(1, 1);
  clear();
  drawSquare();
  EXPECT_EQ(readBuffer(), before);
}

/// Points drawn as sprites leave their coordinates to points alone: an image drawn or copied after them, with the
/// sprites left on or turned off, is the image.
TEST_F(PixelRectangles, PointSpritesLeaveTheirCoordinatesToPoints) {
  for (const bool spritesStayOn : {false, true}) {
    clear();
    glEnable(GL_POINT_SPRITE);
    glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, GL_TRUE);
    glPointSize(6);
    glBegin(GL_POINTS);
    glVertex2f(0.9f, 0.9f);
    glEnd();
    glPointSize(1);
    if (!spritesStayOn) glDisable(GL_POINT_SPRITE);

    moveTo(0, 0);
    drawPattern(32, 16);
    moveTo(32, 32);
    glCopyPixels(0, 0, 16, 16, GL_COLOR);
    EXPECT_TRUE(Shows(readBuffer(), [](int x, int y) {
      if (Inside(x, y, 0, 0, 32, 16)) return Pattern(x, y);
      if (Inside(x, y, 32, 32, 16, 16)) return Pattern(x - 32, y - 32);
      return Inside(x, y, 58, 58, 6, 6) ? kWhite : kNothing;
    })) << (spritesStayOn ? "sprites on" : "sprites off");
    glDisable(GL_POINT_SPRITE);
  }
}

TEST_F(PixelRectangles, AnUnpackBufferGivesWhatClientMemoryGives) {
  const std::vector<uint8_t> bytes = PatternImage(64, 64);
  GL_PROC(BindBuffer)(GL_PIXEL_UNPACK_BUFFER, 1);
  GL_PROC(BufferData)(GL_PIXEL_UNPACK_BUFFER, bytes.size(), bytes.data(), GL_STATIC_DRAW);
  const std::pair<GLenum, GLenum> kFormats[] = {
      {GL_RGBA, GL_UNSIGNED_BYTE}, {GL_BGRA, GL_UNSIGNED_BYTE}, {GL_RGB, GL_UNSIGNED_SHORT_5_6_5}, {GL_RGB, GL_BYTE}};
  moveTo(0, 0);
  for (const auto& [format, type] : kFormats) {
    GL_PROC(BindBuffer)(GL_PIXEL_UNPACK_BUFFER, 0);
    glDrawPixels(64, 64, format, type, bytes.data());
    const Picture fromMemory = readBuffer();
    clear();
    GL_PROC(BindBuffer)(GL_PIXEL_UNPACK_BUFFER, 1);
    glDrawPixels(64, 64, format, type, nullptr);
    EXPECT_EQ(readBuffer(), fromMemory) << format << " " << type;
  }

  clear();
  glDrawPixels(64, 64, GL_RGBA, GL_UNSIGNED_BYTE, reinterpret_cast<const void*>(1));
  EXPECT_EQ(glGetError(), GL_INVALID_OPERATION);
  EXPECT_TRUE(IsFilled(readBuffer(), kNothing));
}

// Colours out of [0, 1] reach a float target as they are, unless fragment colours are clamped; a target of fixed-point
// channels clamps them whatever the setting.
TEST_F(PixelRectangles, FloatPixelsKeepTheirRangeInAFloatTargetUnlessColorsAreClamped) {
  const auto clampColor = Proc<context::SignatureOf<context::Slot::ClampColor>*>("glClampColorARB");
  constexpr Color kOutOfRange = {3, -2, 0.25f, 0.75f}, kClamped = {1, 0, 0.25f, 0.75f};
  const struct {
    GLenum storage, fragmentClamp;
    Color expected;
  } kCases[] = {
      {GL_RGBA32F_ARB, GL_FIXED_ONLY_ARB, kOutOfRange},
      {GL_RGBA16F_ARB, GL_FALSE, kOutOfRange},
      {GL_RGBA32F_ARB, GL_TRUE, kClamped},
      {GL_RGBA8, GL_FIXED_ONLY_ARB, kClamped},
  };
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 1);
  GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, 1);
  clampColor(GL_CLAMP_READ_COLOR_ARB, GL_FALSE);
  const auto read = [](int x, int y) {
    Color got{};
    PresentBeforeTheFirstRead();
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_FLOAT, got.data());
    return got;
  };
  // A transfer operation sends the pixels through the processor, which keeps their range as well; a copy with it
  // applies it once more.
  for (const float blueScale : {1.0f, 2.0f}) {
    for (const auto& c : kCases) {
      GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, c.storage, 4, 4);
      GL_PROC(FramebufferRenderbufferEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, 1);
      clampColor(GL_CLAMP_FRAGMENT_COLOR_ARB, c.fragmentClamp);
      glPixelTransferf(GL_BLUE_SCALE, blueScale);
      moveTo(1, 2);
      glDrawPixels(1, 1, GL_RGBA, GL_FLOAT, kOutOfRange.data());
      moveTo(2, 2);
      glCopyPixels(1, 2, 1, 1, GL_COLOR);
      glPixelTransferf(GL_BLUE_SCALE, 1);
      Color drawn = c.expected, copied = c.expected;
      drawn[2] *= blueScale;
      copied[2] *= blueScale * blueScale;
      EXPECT_TRUE(IsColor(read(1, 2), drawn)) << std::hex << c.storage << " " << c.fragmentClamp << " " << blueScale;
      EXPECT_TRUE(IsColor(read(2, 2), copied)) << std::hex << c.storage << " " << c.fragmentClamp << " " << blueScale;
    }
  }
}

// Fixed-point pixels deeper than bytes keep their precision through a transfer operation where the target holds it:
// a step of 1/65535 or 1/1023 is no step of a byte. A copy applies the operation once more.
TEST_F(PixelRectangles, DeepPixelsKeepTheirPrecisionThroughATransferOperation) {
  constexpr uint16_t kShorts[] = {0x1234, 0x5678, 0x0421, 0xffff};
  constexpr uint32_t kInts[] = {0x12345678, 0x5678abcd, 0x04210000, 0xffffffff};
  constexpr uint32_t kTenRed = 291, kTenGreen = 700, kTenBlue = 5, kTwoAlpha = 3;
  const uint32_t kRev = kTenRed | kTenGreen << 10 | kTenBlue << 20 | kTwoAlpha << 30;
  const uint32_t kForward = kTenRed << 22 | kTenGreen << 12 | kTenBlue << 2 | kTwoAlpha;
  const auto normal = [](auto values, double largest) {
    Color color{};
    for (int i = 0; i < 4; ++i) color[i] = static_cast<float>(values[i] / largest);
    return color;
  };
  const Color tenBits = {kTenRed / 1023.0f, kTenGreen / 1023.0f, kTenBlue / 1023.0f, 1};
  const struct {
    GLenum type;
    const void* pixel;
    Color value;
  } kSources[] = {
      {GL_UNSIGNED_SHORT, kShorts, normal(kShorts, 65535.0)},
      {GL_UNSIGNED_INT, kInts, normal(kInts, 4294967295.0)},
      {GL_UNSIGNED_INT_2_10_10_10_REV, &kRev, tenBits},
      {GL_UNSIGNED_INT_10_10_10_2, &kForward, tenBits},
  };
  const struct {
    GLenum storage;
    bool texture, floats;
  } kTargets[] = {{GL_RGBA16, true, false}, {GL_RGBA16, false, false}, {GL_RGBA32F_ARB, false, true}};
  // The red scale halves and the green bias adds an eighth, each time it applies.
  const struct { float redScale, greenBias; } kTransfers[] = {{0.5f, 0}, {1, 0.125f}, {0.5f, 0.125f}};
  // A fixed-point target holds what its bits hold, which GL lets it choose; each pass is stored before the next.
  const auto transferred = [](Color color, float redScale, float greenBias, int times, float step) {
    for (int i = 0; i < times; ++i) {
      color[0] *= redScale, color[1] += greenBias;
      if (step != 0)
        for (float& value : color) value = std::round(value / step) * step;
    }
    return color;
  };
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 1);
  GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, 1);
  glBindTexture(GL_TEXTURE_2D, 1);
  for (const auto& target : kTargets) {
    // Each target holds as many bits as its storage reports.
    GLint bits = 0;
    if (target.texture) {
      glTexImage2D(GL_TEXTURE_2D, 0, target.storage, 4, 4, 0, GL_RGBA, GL_FLOAT, nullptr);
      GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, 1, 0);
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_RED_SIZE, &bits);
    } else {
      GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, target.storage, 4, 4);
      GL_PROC(FramebufferRenderbufferEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, 1);
      GL_PROC(GetRenderbufferParameterivEXT)(GL_RENDERBUFFER_EXT, GL_RENDERBUFFER_RED_SIZE_EXT, &bits);
    }
    const float step = target.floats ? 0 : 1 / static_cast<float>((1 << bits) - 1);
    const float tolerance = target.floats ? 1e-6f : step / 2 + 1e-6f;
    for (const auto& source : kSources) {
      for (const auto& transfer : kTransfers) {
        glPixelTransferf(GL_RED_SCALE, transfer.redScale);
        glPixelTransferf(GL_GREEN_BIAS, transfer.greenBias);
        moveTo(1, 2);
        glDrawPixels(1, 1, GL_RGBA, source.type, source.pixel);
        moveTo(2, 2);
        glCopyPixels(1, 2, 1, 1, GL_COLOR);
        glPixelTransferf(GL_RED_SCALE, 1);
        glPixelTransferf(GL_GREEN_BIAS, 0);
        const auto where = [&] {
          return testing::Message() << std::hex << target.storage << " " << source.type << std::dec << " texture "
                                    << target.texture << " " << transfer.redScale << " " << transfer.greenBias;
        };
        PresentBeforeTheFirstRead();
        for (const int times : {1, 2}) {
          Color got{};
          glReadPixels(times, 2, 1, 1, GL_RGBA, GL_FLOAT, got.data());
          const Color expected = transferred(source.value, transfer.redScale, transfer.greenBias, times, step);
          EXPECT_TRUE(IsColor(got, expected, tolerance))
              << where() << " bits " << bits << (times == 1 ? " drawn" : " copied");
        }
      }
    }
  }
}

// A framebuffer object with only a colour buffer takes no depth or stencil pixels, drawn or copied from the window's,
// and draws nothing for them; an image that the zoom leaves without pixels fails nothing.
TEST_F(PixelRectangles, DepthAndStencilPixelsNeedTheirBuffersInTheDrawFramebuffer) {
  GL_PROC(BindFramebufferEXT)(GL_DRAW_FRAMEBUFFER_EXT, 1);
  GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, 1);
  GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, GL_RGBA8, 8, 8);
  GL_PROC(FramebufferRenderbufferEXT)(GL_DRAW_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, 1);
  ClearTo(kNothing);
  const std::array<uint32_t, 4> zeros{};
  const struct {
    GLenum format, type, copied;
  } kCases[] = {{GL_DEPTH_COMPONENT, GL_FLOAT, GL_DEPTH},
                {GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, GL_STENCIL},
                {GL_DEPTH_STENCIL_EXT, GL_UNSIGNED_INT_24_8_EXT, GL_DEPTH_STENCIL_EXT}};
  moveTo(1, 1);
  for (const auto& c : kCases) {
    glDrawPixels(2, 2, c.format, c.type, zeros.data());
    EXPECT_EQ(glGetError(), GL_INVALID_OPERATION) << std::hex << c.format;
    glCopyPixels(0, 0, 2, 2, c.copied);
    EXPECT_EQ(glGetError(), GL_INVALID_OPERATION) << std::hex << c.copied;
  }
  glPixelZoom(0, 1);
  glDrawPixels(2, 2, GL_DEPTH_COMPONENT, GL_FLOAT, zeros.data());
  glCopyPixels(0, 0, 2, 2, GL_DEPTH);
  EXPECT_EQ(glGetError(), GL_NO_ERROR);
  GL_PROC(BindFramebufferEXT)(GL_READ_FRAMEBUFFER_EXT, 1);
  EXPECT_TRUE(IsFilled(ReadPicture(8, 8), kNothing));
}

TEST_F(PixelRectangles, ABitmapSetsItsBitsToTheRasterColor) {
  const uint8_t kBits[] = {0xFF, 0x28, 0x01, 0, 0x00, 0xF0, 0xFF, 0};
  glPixelStorei(GL_UNPACK_LSB_FIRST, GL_TRUE);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 11);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 32);
  glPixelZoom(-3, 2);
  glColor3f(1, 0, 0);
  moveTo(10, 10);
  glColor3f(0, 1, 0);
  glBitmap(7, 2, 2.5f, 0, 20, 0, kBits);
  glBitmap(7, 2, 2.5f, 0, 0, 0, kBits);
  EXPECT_TRUE(Shows(readBuffer(), [&](int x, int y) {
    const int column = x % 20 - 7, bit = 11 + column;
    const bool set = x < 40 && Inside(column, y, 0, 10, 7, 2) && (kBits[4 * (y - 10) + bit / 8] >> bit % 8 & 1);
    return set ? kRed : kNothing;
  }));
}

// The fragments of an image or a bitmap take the raster position's texture coordinates and distance through the
// texture and fog stages, as any fragment does. The raster position lies 0.5 from the eye; the fog is half of it for
// the linear ramp from 0 to 1 and e^-0.5 of it for GL_EXP. A vertex program's fog coordinate of 0.25 stands for the
// distance, which leaves a quarter of the fog's colour on the linear ramp, and so does a vertex shader's.
TEST_F(PixelRectangles, ImagesAndBitmapsAreTexturedAndFogged) {
  constexpr Color kFogColor = {0.5f, 0.5f, 1, 1};
  const float kExpFog = std::exp(-0.5f);
  const uint8_t kRedTexel[] = {255, 0, 0, 255};
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, kRedTexel);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glFogfv(GL_FOG_COLOR, kFogColor.data());
  glFogf(GL_FOG_START, 0);
  glFogf(GL_FOG_END, 1);
  glFogf(GL_FOG_DENSITY, 1);

  // Four rows of four pixels; the rows of the bitmap are padded to the unpack alignment of four bytes.
  const std::vector<uint8_t> white(4 * 4 * 4, 255), bits(4 * 4, 0xFF);
  constexpr std::string_view kFogProgram =
      "!!ARBvp1.0\nOPTION ARB_position_invariant;\nMOV result.color, vertex.color;\n"
      "MOV result.texcoord[0], vertex.texcoord[0];\nMOV result.fogcoord.x, 0.25;\nEND\n";
  const std::string kFogShader =
      "void main() { gl_Position = ftransform(); gl_FrontColor = gl_Color; gl_TexCoord[0] = gl_MultiTexCoord0;"
      " gl_FogFragCoord = 0.25; }";
  enum class FogFrom { Distance, Program, Shader };
  using enum FogFrom;
  const struct {
    const char* name;
    bool bitmap;
    GLenum fogMode;  // 0 leaves fog off
    bool textured;
    FogFrom fogFrom;
  } kCases[] = {
      {"image, linear fog", false, GL_LINEAR, false, Distance},
      {"image, exp fog", false, GL_EXP, false, Distance},
      {"image, texture", false, 0, true, Distance},
      {"image, texture and fog", false, GL_LINEAR, true, Distance},
      {"image, a vertex program's fog coordinate", false, GL_LINEAR, false, Program},
      {"image, a vertex shader's fog coordinate", false, GL_LINEAR, false, Shader},
      {"bitmap, linear fog", true, GL_LINEAR, false, Distance},
      {"bitmap, exp fog", true, GL_EXP, false, Distance},
      {"bitmap, texture", true, 0, true, Distance},
      {"bitmap, texture and exp fog", true, GL_EXP, true, Distance},
      {"bitmap, texture and a vertex program's fog coordinate", true, GL_LINEAR, true, Program},
      {"bitmap, texture and a vertex shader's fog coordinate", true, GL_LINEAR, true, Shader},
  };
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  const int x = viewport[2] / 2 + 1, y = viewport[3] / 2 + 1;
  for (const auto& c : kCases) {
    clear();
    glPushAttrib(GL_ENABLE_BIT | GL_FOG_BIT);
    if (c.fogMode != 0) glEnable(GL_FOG), glFogi(GL_FOG_MODE, c.fogMode);
    if (c.textured) glEnable(GL_TEXTURE_2D);
    GLuint program = 0;
    if (c.fogFrom == Shader) {
      program = GL_PROC(CreateProgram)();
      EXPECT_TRUE(LinkShaders(program, std::span(&kFogShader, 1), {}));
      GL_PROC(UseProgram)(program);
    }
    if (c.fogFrom == Program) {
      GL_PROC(ProgramStringARB)
      (GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(kFogProgram.size()),
       kFogProgram.data());
      glEnable(GL_VERTEX_PROGRAM_ARB);
    }
    glColor4f(1, 1, 1, 1);
    glTexCoord2f(0.5f, 0.5f);
    glRasterPos3f(0, 0, -0.5f);
    if (c.bitmap)
      glBitmap(4, 4, 0, 0, 0, 0, bits.data());
    else
      glDrawPixels(4, 4, GL_RGBA, GL_UNSIGNED_BYTE, white.data());
    GL_PROC(UseProgram)(0);
    GL_PROC(DeleteProgram)(program);
    glPopAttrib();

    Color expected = c.textured ? kRed : kWhite;
    const float fog = c.fogFrom != Distance ? 0.75f : c.fogMode == GL_LINEAR ? 0.5f : c.fogMode == GL_EXP ? kExpFog : 1;
    for (int channel = 0; channel < 3; ++channel)
      expected[channel] = fog * expected[channel] + (1 - fog) * kFogColor[channel];
    EXPECT_PIXEL(x, y, expected, 2.5f / 255) << c.name << ": " << testing::PrintToString(ReadPixel(x, y));
  }
  glDeleteTextures(1, &texture);
}

// The fragments of an image, a copy and a bitmap run the fragment program or shader in use as any fragment does: their
// colour comes from the image (a bitmap's from the raster position), their texture coordinates, secondary colour and
// depth from the raster position. A vertex program or shader gives the raster position its values, and where it has
// no fragment stage beside it, the fixed stages take them, colour sum among them.
TEST_F(PixelRectangles, ImagesCopiesAndBitmapsRunTheProgramsInUse) {
  struct Inputs {
    Color color, secondary, texCoord;
    float depth;
  };
  using Shade = Color (*)(const Inputs& fragment);
  struct Stages {
    const char* arbVertex = nullptr;
    const char* arbFragment = nullptr;
    const char* vertexShader = nullptr;
    const char* fragmentShader = nullptr;
    bool colorSum = false;
  };
  constexpr Color kImage = {0.2f, 0.4f, 0.8f, 1};
  constexpr Color kCurrent = {1, 0.6f, 0, 1}, kSecondary = {0.25f, 0.25f, 0.125f, 1};
  constexpr Color kTexCoord = {0.25f, 0.5f, 0.375f, 1};
  // The raster position lies in the middle of the window, half way into the depth range. Its values are the current
  // ones, or what these vertex programs give it.
  constexpr Inputs kCurrentRaster = {kCurrent, kSecondary, kTexCoord, 0.5f};
  constexpr Inputs kShadedRaster = {{0.5f, 0.25f, 1, 1}, {0, 0.25f, 0, 1}, {0.125f, 0.625f, 0, 1}, 0.5f};
  constexpr Inputs kArbShadedRaster = {{0.5f, 0.25f, 1, 1}, kSecondary, {0.125f, 0.625f, 0, 1}, 0.5f};
  constexpr const char* kRasterShader =
      "void main() { gl_Position = ftransform(); gl_FrontColor = vec4(0.5, 0.25, 1.0, 1.0);"
      " gl_FrontSecondaryColor = vec4(0.0, 0.25, 0.0, 1.0); gl_TexCoord[0] = vec4(0.125, 0.625, 0.0, 1.0); }";
  constexpr const char* kArbRasterProgram =
      "OPTION ARB_position_invariant;\nMOV result.color, {0.5, 0.25, 1, 1};\n"
      "MOV result.texcoord[0], {0.125, 0.625, 0, 1};";
  constexpr Shade kSwapped = [](const Inputs& f) { return Color{f.color[2], f.color[1], f.color[0], f.color[3]}; };
  constexpr Shade kSummed = [](const Inputs& f) {
    Color sum = f.color;
    for (int c = 0; c < 3; ++c) sum[c] = std::min(sum[c] + f.secondary[c], 1.0f);
    return sum;
  };
  const struct {
    const char* name;
    Stages stages;
    Inputs raster;
    Shade shade;
  } kCases[] = {
      {"a fragment program that swaps red and blue",
       {.arbFragment = "MOV result.color, fragment.color.zyxw;"},
       kCurrentRaster,
       kSwapped},
      {"a fragment program that writes a constant",
       {.arbFragment = "MOV result.color, {0.25, 0.5, 0.75, 1};"},
       kCurrentRaster,
       [](const Inputs&) {
         return Color{0.25f, 0.5f, 0.75f, 1};
       }},
      {"a fragment program that adds the secondary colour to the coordinates",
       {.arbFragment = "MOV result.color, fragment.texcoord[0];\n"
                       "ADD result.color.xyz, fragment.texcoord[0], fragment.color.secondary;"},
       kCurrentRaster,
       [](const Inputs& f) {
         Color sum = f.texCoord;
         for (int c = 0; c < 3; ++c) sum[c] += f.secondary[c];
         return sum;
       }},
      {"a vertex program and a fragment program",
       {.arbVertex = kArbRasterProgram,
        .arbFragment = "MOV result.color, fragment.color.zyxw;\nMOV result.color.y, fragment.texcoord[0].y;"},
       kArbShadedRaster,
       [](const Inputs& f) {
         return Color{f.color[2], f.texCoord[1], f.color[0], f.color[3]};
       }},
      {"a fragment shader of the colour, the coordinates and the depth",
       {.fragmentShader = "void main() { gl_FragColor = vec4(gl_Color.b, gl_TexCoord[0].y, gl_FragCoord.z, 1.0); }"},
       kCurrentRaster,
       [](const Inputs& f) {
         return Color{f.color[2], f.texCoord[1], f.depth, 1};
       }},
      {"a vertex shader and a fragment shader",
       {.vertexShader = kRasterShader,
        .fragmentShader = "void main() { gl_FragColor = vec4(gl_Color.r, gl_Color.g, gl_TexCoord[0].y, 1.0); }"},
       kShadedRaster,
       [](const Inputs& f) {
         return Color{f.color[0], f.color[1], f.texCoord[1], 1};
       }},
      {"a vertex shader alone, and colour sum",
       {.vertexShader = kRasterShader, .colorSum = true},
       kShadedRaster,
       kSummed},
      {"colour sum", {.colorSum = true}, kCurrentRaster, kSummed},
  };
  enum class Operation { Draw, Copy, Bitmap, ListedBitmap };
  const std::vector<uint8_t> image = [&] {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 16; ++i)
      for (float value : kImage) bytes.push_back(static_cast<uint8_t>(value * 255 + 0.5f));
    return bytes;
  }();
  const std::vector<uint8_t> bits(16, 0xFF);
  const GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  glBitmap(4, 4, 0, 0, 0, 0, bits.data());
  glEndList();
  const auto loadArb = [](GLenum target, const char* body) {
    const std::string text =
        std::string(target == GL_VERTEX_PROGRAM_ARB ? "!!ARBvp1.0\n" : "!!ARBfp1.0\n") + body + "\nEND\n";
    GL_PROC(BindProgramARB)(target, target == GL_VERTEX_PROGRAM_ARB ? 1 : 2);
    GL_PROC(ProgramStringARB)(target, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(text.size()), text.data());
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << text << ": " << glGetString(GL_PROGRAM_ERROR_STRING_ARB);
    glEnable(target);
  };

  for (const auto& c : kCases) {
    for (const auto& [operation, command] : {std::pair(Operation::Draw, "glDrawPixels"),
                                             {Operation::Copy, "glCopyPixels"},
                                             {Operation::Bitmap, "glBitmap"},
                                             {Operation::ListedBitmap, "glBitmap in a list"}}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << command);
      clear();
      // The copy's source, drawn with nothing in use.
      moveTo(0, 0);
      glDrawPixels(4, 4, GL_RGBA, GL_UNSIGNED_BYTE, image.data());

      glPushAttrib(GL_ENABLE_BIT);
      const Stages& stages = c.stages;
      GLuint program = 0;
      if (stages.arbVertex) loadArb(GL_VERTEX_PROGRAM_ARB, stages.arbVertex);
      if (stages.arbFragment) loadArb(GL_FRAGMENT_PROGRAM_ARB, stages.arbFragment);
      if (stages.vertexShader || stages.fragmentShader) {
        const auto texts = [](const char* text) {
          return text ? std::vector<std::string>{text} : std::vector<std::string>{};
        };
        program = GL_PROC(CreateProgram)();
        EXPECT_TRUE(LinkShaders(program, texts(stages.vertexShader), texts(stages.fragmentShader)));
        GL_PROC(UseProgram)(program);
      }
      if (stages.colorSum) glEnable(GL_COLOR_SUM);
      glColor4fv(kCurrent.data());
      GL_PROC(SecondaryColor3fv)(kSecondary.data());
      GL_PROC(MultiTexCoord4fv)(GL_TEXTURE0, kTexCoord.data());
      // The middle of the window, half way into the depth range.
      glRasterPos3f(0, 0, 0);
      if (operation == Operation::Draw) glDrawPixels(4, 4, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
      if (operation == Operation::Copy) glCopyPixels(0, 0, 4, 4, GL_COLOR);
      if (operation == Operation::Bitmap) glBitmap(4, 4, 0, 0, 0, 0, bits.data());
      if (operation == Operation::ListedBitmap) glCallList(list);
      GL_PROC(UseProgram)(0);
      GL_PROC(DeleteProgram)(program);
      glPopAttrib();

      Inputs fragment = c.raster;
      if (operation == Operation::Draw || operation == Operation::Copy) fragment.color = kImage;
      EXPECT_TRUE(Shows(
          readBuffer(),
          [&](int x, int y) {
            if (Inside(x, y, 0, 0, 4, 4)) return kImage;
            return Inside(x, y, 32, 32, 4, 4) ? c.shade(fragment) : kNothing;
          },
          2.5f / 255));
    }
  }
  glDeleteLists(list, 1);
}

TEST_F(PixelRectangles, DepthIsTestedAndStencilIsStored) {
  const float kDepths[] = {0.25f, 0.75f, 0.125f, 1};
  glClearDepth(0.5);
  clear();
  glEnable(GL_DEPTH_TEST);
  glColor3f(0, 1, 0);
  moveTo(4, 5);
  glDrawPixels(4, 1, GL_DEPTH_COMPONENT, GL_FLOAT, kDepths);
  EXPECT_PIXEL(4, 5, kGreen);
  EXPECT_PIXEL(5, 5, kNothing);

  const uint8_t kStencils[] = {1, 0x7F, 0x80, 0xFE};
  glStencilMask(0xF7);
  glDrawPixels(4, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, kStencils);
  EXPECT_PIXEL(5, 5, kNothing);
  moveTo(20, 30);
  glDepthFunc(GL_ALWAYS);
  glCopyPixels(4, 5, 4, 1, GL_DEPTH);
  glCopyPixels(4, 5, 4, 1, GL_STENCIL);
  moveTo(5, 5);
  glCopyPixels(20, 30, 4, 1, GL_DEPTH_STENCIL_EXT);

  for (const auto& [x, y] : {std::pair(20, 30), std::pair(5, 5)}) {
    EXPECT_EQ(readRow<uint8_t>(x, y, 4, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE),
              (std::vector<uint8_t>{1, 0x77, 0x80, 0xF6}));
    const std::vector<float> depths = readRow<float>(x, y, 4, GL_DEPTH_COMPONENT, GL_FLOAT);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(depths[i], std::min(kDepths[i], 0.5f), 1e-6) << x << " " << i;
  }
}

// A copy of depths keeps every stored step, of a 24-bit buffer too and under any zoom, where the read gives no float
// that stands for each step exactly; a scale and a bias apply to the depths that a read gives.
TEST_F(PixelRectangles, ACopyOfDepthsKeepsEveryStepUnlessATransferChangesIt) {
  constexpr int kWidth = 16, kHeight = 8;
  constexpr float kScale = 0.5f, kBias = 0.25f;
  const struct {
    const char* name;
    GLenum readFormat, drawFormat;  // 0 for the window
    float step;
  } kTargets[] = {{"window", 0, 0, 1.0f / 0xFFFFFF},
                  {"16-bit object", GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT16, 1.0f / 0xFFFF},
                  {"24-bit object", GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT24, 1.0f / 0xFFFFFF},
                  {"window to a 24-bit object", 0, GL_DEPTH_COMPONENT24, 1.0f / 0xFFFFFF}};
  const struct {
    int zoomX, zoomY;
    bool transfer;
  } kCopies[] = {{1, 1, false}, {2, 3, false}, {1, 1, true}};
  std::vector<GLuint> words;
  for (int i = 0; i < kWidth * kHeight; ++i) words.push_back(0x9E3779B9u * (i + 1));

  const auto makeTarget = [](GLuint name, GLenum depthFormat) {
    GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, 2 * name);
    GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, GL_RGBA8, 64, 64);
    GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, 2 * name + 1);
    GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, depthFormat, 64, 64);
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, name);
    GL_PROC(FramebufferRenderbufferEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, 2 * name);
    GL_PROC(FramebufferRenderbufferEXT)(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, 2 * name + 1);
    EXPECT_EQ(GL_PROC(CheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT), GLenum{GL_FRAMEBUFFER_COMPLETE_EXT});
  };
  const auto readDepths = [](GLuint framebuffer, int x, int y, int width, int height, GLenum type) {
    GL_PROC(BindFramebufferEXT)(GL_READ_FRAMEBUFFER_EXT, framebuffer);
    std::vector<GLuint> values(size_t(width) * height);
    PresentBeforeTheFirstRead();
    glReadPixels(x, y, width, height, GL_DEPTH_COMPONENT, type, values.data());
    return values;
  };

  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_ALWAYS);
  for (const auto& target : kTargets) {
    const GLuint reading = target.readFormat ? 1 : 0, drawing = target.drawFormat ? 2 : 0;
    if (reading) makeTarget(reading, target.readFormat);
    if (drawing) makeTarget(drawing, target.drawFormat);
    for (const auto& copy : kCopies) {
      SCOPED_TRACE(testing::Message() << target.name << ", zoom " << copy.zoomX << " x " << copy.zoomY
                                      << (copy.transfer ? ", scaled and biased" : ""));
      for (const GLuint framebuffer : {reading, drawing}) {
        GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
        glClear(GL_DEPTH_BUFFER_BIT);
      }
      GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, reading);
      moveTo(0, 0);
      glDrawPixels(kWidth, kHeight, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, words.data());

      GL_PROC(BindFramebufferEXT)(GL_DRAW_FRAMEBUFFER_EXT, drawing);
      if (copy.transfer) {
        glPixelTransferf(GL_DEPTH_SCALE, kScale);
        glPixelTransferf(GL_DEPTH_BIAS, kBias);
      }
      glPixelZoom(static_cast<float>(copy.zoomX), static_cast<float>(copy.zoomY));
      moveTo(20, 30);
      glCopyPixels(0, 0, kWidth, kHeight, GL_DEPTH);
      glPixelZoom(1, 1);
      glPixelTransferf(GL_DEPTH_SCALE, 1);
      glPixelTransferf(GL_DEPTH_BIAS, 0);
      EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});

      // Both buffers are read alike, so a depth that the copy kept reads back as its source does.
      const int copiedWidth = kWidth * copy.zoomX, copiedHeight = kHeight * copy.zoomY;
      const GLenum type = copy.transfer ? GL_FLOAT : GL_UNSIGNED_INT;
      const std::vector<GLuint> source = readDepths(reading, 0, 0, kWidth, kHeight, type);
      const std::vector<GLuint> copied = readDepths(drawing, 20, 30, copiedWidth, copiedHeight, type);
      int wrong = 0;
      for (int y = 0; y < copiedHeight; ++y) {
        for (int x = 0; x < copiedWidth; ++x) {
          const GLuint from = source[size_t(y / copy.zoomY) * kWidth + x / copy.zoomX];
          const GLuint to = copied[size_t(y) * copiedWidth + x];
          const float expected = std::clamp(std::bit_cast<float>(from) * kScale + kBias, 0.0f, 1.0f);
          const bool right =
              copy.transfer ? std::abs(std::bit_cast<float>(to) - expected) <= 1.5f * target.step : to == from;
          if (!right && ++wrong <= 3)
            ADD_FAILURE() << "at " << x << ", " << y << ": " << std::hex << to << " for " << from;
        }
      }
      EXPECT_EQ(wrong, 0);
    }
  }
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
}

TEST_F(PixelRectangles, ACopyMayOverlapItselfReachOutsideAndBeScaled) {
  for (const float redScale : {1.0f, 0.5f}) {
    glPixelTransferf(GL_RED_SCALE, 1);
    glPixelZoom(1, 1);
    moveTo(0, 0);
    drawPattern(64, 64);
    glPixelTransferf(GL_RED_SCALE, redScale);
    glPixelZoom(2, 1);
    moveTo(1, 3);
    glCopyPixels(-2, 1, 20, 30, GL_COLOR);
    glPixelTransferf(GL_RED_SCALE, 1);
    EXPECT_TRUE(Shows(readBuffer(), [&](int x, int y) {
      if (!Inside(x, y, 5, 3, 36, 30)) return Pattern(x, y);
      Color copied = Pattern((x - 5) / 2, y - 2);
      copied[0] *= redScale;
      return copied;
    })) << redScale;
  }
}

/// A scale makes the copy go through the processor; the rectangle it reads from must stay as it was, in the window and
/// in a framebuffer object large enough that the image is drawn in several bands.
TEST_F(PixelRectangles, AScaledCopyLeavesItsSourceAsItWas) {
  const struct {
    int width, height;
    GLuint framebuffer;
  } kTargets[] = {{64, 64, 0}, {512, 400, 1}};
  for (const auto& target : kTargets) {
    if (target.framebuffer) {
      glBindTexture(GL_TEXTURE_2D, 1);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, target.width, target.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, target.framebuffer);
      GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, 1, 0);
    }
    const int width = target.width * 3 / 8, height = target.height * 3 / 8;
    const int toX = target.width / 2, toY = target.height / 2 + 3;
    moveTo(0, 0);
    drawPattern(target.width, target.height);
    glPixelTransferf(GL_RED_SCALE, 0.5f);
    moveTo(static_cast<float>(toX), static_cast<float>(toY));
    glCopyPixels(3, 5, width, height, GL_COLOR);
    // Reset before reading back, or the read would be scaled too.
    glPixelTransferf(GL_RED_SCALE, 1);
    EXPECT_TRUE(Shows(ReadPicture(target.width, target.height), [&](int x, int y) {
      if (!Inside(x, y, toX, toY, width, height)) return Pattern(x, y);
      Color copied = Pattern(x - toX + 3, y - toY + 5);
      copied[0] *= 0.5f;
      return copied;
    })) << target.width;
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
  }
}

TEST_F(PixelRectangles, TheGpuAndTheProcessorConvertAReadAlike) {
  constexpr int kWidth = 13, kHeight = 3, kBytes = 4096;
  struct Type {
    GLenum name;
    size_t size;
  };
  constexpr Type kTypes[] = {{GL_UNSIGNED_BYTE, 1}, {GL_BYTE, 1}, {GL_UNSIGNED_SHORT, 2}, {GL_SHORT, 2},
                             {GL_UNSIGNED_INT, 4},  {GL_INT, 4},  {GL_FLOAT, 4}};
  moveTo(0, 0);
  drawPattern(64, 64);
  glPixelStorei(GL_PACK_ROW_LENGTH, 20);
  glPixelStorei(GL_PACK_SKIP_PIXELS, 3);
  for (GLenum format : {GL_RED, GL_ALPHA, GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_RGB, GL_BGR, GL_RGBA, GL_BGRA}) {
    for (const Type type : kTypes) {
      // A read into a buffer object is the processor's.
      std::vector<uint8_t> direct(kBytes, 0x33), buffered(kBytes);
      GL_PROC(BindBuffer)(GL_PIXEL_PACK_BUFFER, 1);
      GL_PROC(BufferData)(GL_PIXEL_PACK_BUFFER, kBytes, direct.data(), GL_STREAM_READ);
      PresentBeforeTheFirstRead();
      glReadPixels(7, 9, kWidth, kHeight, format, type.name, nullptr);
      GL_PROC(GetBufferSubData)(GL_PIXEL_PACK_BUFFER, 0, kBytes, buffered.data());
      GL_PROC(BindBuffer)(GL_PIXEL_PACK_BUFFER, 0);
      glReadPixels(7, 9, kWidth, kHeight, format, type.name, direct.data());

      const auto valueAt = [&](const uint8_t* at) {
        uint32_t bits = 0;
        std::memcpy(&bits, at, type.size);
        return type.name == GL_FLOAT ? std::bit_cast<float>(bits) : std::ldexp(bits, -8 * static_cast<int>(type.size));
      };
      for (size_t at = 0; at < kBytes; at += type.size) {
        ASSERT_NEAR(valueAt(&direct[at]), valueAt(&buffered[at]), type.size == 1 ? 1.0 / 256 : 1.0 / 32768)
            << std::hex << format << " " << type.name << " at " << at;
      }
    }
  }
}

}  // namespace
}  // namespace vek::test
