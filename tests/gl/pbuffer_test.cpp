#include "gl/renderer_test.h"

namespace vek::test {
namespace {

class Pbuffers : public GlTest {
 protected:
  /// A pbuffer that the test leaves would keep its buffers in video memory, where later tests count what is in use.
  void TearDown() override {
    for (const HPBUFFERARB pbuffer : made_) Destroy(pbuffer);
    GlTest::TearDown();
  }

  HPBUFFERARB create(int width, int height, std::vector<int> attributes = {}, int format = 0) {
    attributes.push_back(0);
    const HPBUFFERARB pbuffer = Proc<PFNWGLCREATEPBUFFERARBPROC>("wglCreatePbufferARB")(
        dc, format ? format : pixelFormat, width, height, attributes.data());
    if (pbuffer) made_.push_back(pbuffer);
    return pbuffer;
  }
  static HDC DcOf(HPBUFFERARB pbuffer) { return Proc<PFNWGLGETPBUFFERDCARBPROC>("wglGetPbufferDCARB")(pbuffer); }
  static BOOL Destroy(HPBUFFERARB pbuffer) {
    return Proc<PFNWGLDESTROYPBUFFERARBPROC>("wglDestroyPbufferARB")(pbuffer);
  }
  static int Query(HPBUFFERARB pbuffer, int attribute) {
    int value = -1;
    Proc<PFNWGLQUERYPBUFFERARBPROC>("wglQueryPbufferARB")(pbuffer, attribute, &value);
    return value;
  }
  static BOOL Bind(HPBUFFERARB pbuffer) {
    return Proc<PFNWGLBINDTEXIMAGEARBPROC>("wglBindTexImageARB")(pbuffer, WGL_BACK_LEFT_ARB);
  }
  static BOOL Set(HPBUFFERARB pbuffer, int attribute, int value) {
    const int attributes[] = {attribute, value, 0};
    return Proc<PFNWGLSETPBUFFERATTRIBARBPROC>("wglSetPbufferAttribARB")(pbuffer, attributes);
  }
  static std::vector<int> Texture(int target, bool mipmapped = false) {
    return {WGL_TEXTURE_FORMAT_ARB, WGL_TEXTURE_RGBA_ARB,
            WGL_TEXTURE_TARGET_ARB, target,
            WGL_MIPMAP_TEXTURE_ARB, mipmapped};
  }
  static Color Sample(GLenum target, GLenum filter, float s, float t, float r) {
    glEnable(target);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexCoord3f(s, t, r);
    glRectf(-1, -1, 1, 1);
    return ReadPixel(1, 1);
  }

 private:
  std::vector<HPBUFFERARB> made_;
};

TEST_F(Pbuffers, BadRequestsSetTheirErrors) {
  const auto errorOf = [](bool succeeded) { return succeeded ? 0 : GetLastError(); };
  // Handles are counted through the process, and a request that fails takes none.
  const HPBUFFERARB last = create(8, 8);
  ASSERT_TRUE(last && Destroy(last));
  EXPECT_EQ(errorOf(create(0, 8)), 13u);
  EXPECT_EQ(errorOf(create(64, 32, Texture(WGL_TEXTURE_CUBE_MAP_ARB))), 13u);
  EXPECT_EQ(errorOf(create(8, 8, {}, 9999)), 2000u);
  EXPECT_FALSE(create(100, 100, Texture(WGL_TEXTURE_2D_ARB, true)) || create(1 << 20, 8) ||
               create(8, 8, {WGL_MIPMAP_TEXTURE_ARB, 1}));

  const HPBUFFERARB pbuffer = create(1 << 20, 8, {WGL_PBUFFER_LARGEST_ARB, TRUE});
  EXPECT_EQ(reinterpret_cast<uintptr_t>(pbuffer), reinterpret_cast<uintptr_t>(last) + 1);
  const int attribute = WGL_MAX_PBUFFER_WIDTH_ARB;
  int largest = 0;
  Proc<PFNWGLGETPIXELFORMATATTRIBIVARBPROC>("wglGetPixelFormatAttribivARB")(dc, pixelFormat, 0, 1, &attribute,
                                                                            &largest);
  EXPECT_GT(largest, 0);
  EXPECT_EQ(Query(pbuffer, WGL_PBUFFER_WIDTH_ARB), largest);
  EXPECT_EQ(errorOf(Proc<PFNWGLRELEASEPBUFFERDCARBPROC>("wglReleasePbufferDCARB")(pbuffer, dc)), 1425u);
  EXPECT_FALSE(Bind(pbuffer));
  EXPECT_TRUE(Destroy(pbuffer));
  EXPECT_EQ(errorOf(Destroy(pbuffer)), 6u);
}

TEST_F(Pbuffers, ReadAndDrawDrawablesCanDiffer) {
  const auto makeCurrent = Proc<PFNWGLMAKECONTEXTCURRENTARBPROC>("wglMakeContextCurrentARB");
  const HPBUFFERARB pbuffer = create(16, 16);
  ASSERT_TRUE(makeCurrent(DcOf(pbuffer), DcOf(pbuffer), context));
  ClearTo(kGreen);
  ASSERT_TRUE(makeCurrent(dc, DcOf(pbuffer), context));
  EXPECT_EQ(Proc<PFNWGLGETCURRENTREADDCARBPROC>("wglGetCurrentReadDCARB")(), DcOf(pbuffer));
  ClearTo(kRed);
  EXPECT_PIXEL(15, 15, kGreen);
  EXPECT_TRUE(Destroy(pbuffer));
  EXPECT_PIXEL(15, 15, kGreen) << "it lives on while it is current";
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  EXPECT_PIXEL(15, 15, kRed);
}

TEST_F(Pbuffers, AnOffScreenFormatKeepsValuesBeyondOne) {
  const HPBUFFERARB pbuffer = create(4, 4, {}, chooseFormat({WGL_PIXEL_TYPE_ARB, WGL_TYPE_RGBA_FLOAT_ARB}));
  const HGLRC floating = wglCreateContext(DcOf(pbuffer));
  ASSERT_TRUE(wglMakeCurrent(DcOf(pbuffer), floating));
  ClearTo({2.5f, -1, 0, 1});
  EXPECT_PIXEL(3, 3, {2.5f, -1, 0, 1});
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  EXPECT_TRUE(wglDeleteContext(floating) && Destroy(pbuffer));
}

TEST_F(Pbuffers, ServesAsATextureTheRightWayUp) {
  const HPBUFFERARB pbuffer = create(16, 16, Texture(WGL_TEXTURE_2D_ARB));
  ASSERT_TRUE(wglMakeCurrent(DcOf(pbuffer), context));
  glViewport(0, 0, 16, 16);
  ClearTo(kBlue, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glRectf(-1, -1, 1, 0);
  glDisable(GL_DEPTH_TEST);
  ASSERT_TRUE(wglMakeCurrent(dc, context) && Bind(pbuffer));
  EXPECT_TRUE(IsColor(Sample(GL_TEXTURE_2D, GL_NEAREST, 0.5f, 0.25f, 0), kWhite));
  EXPECT_TRUE(IsColor(Sample(GL_TEXTURE_2D, GL_NEAREST, 0.5f, 0.75f, 0), kBlue));
  EXPECT_TRUE(Proc<PFNWGLRELEASETEXIMAGEARBPROC>("wglReleaseTexImageARB")(pbuffer, WGL_BACK_LEFT_ARB));
  EXPECT_TRUE(IsColor(Sample(GL_TEXTURE_2D, GL_NEAREST, 0.5f, 0.75f, 0), kWhite));
}

/// A pbuffer drawn by a context of its own and sampled by the window's: on linked GPUs that take turns at frames, the
/// window's first read presents, and its next frame, on the other GPU, samples what the first drew.
TEST_F(Pbuffers, ServeAsATextureToAnotherContextInTheNextFrame) {
  ReadPixel(0, 0);
  const HPBUFFERARB pbuffer = create(16, 16, Texture(WGL_TEXTURE_2D_ARB),
                                     chooseFormat({WGL_DOUBLE_BUFFER_ARB, TRUE, WGL_BIND_TO_TEXTURE_RGBA_ARB, TRUE}));
  ASSERT_TRUE(pbuffer);
  const HGLRC own = wglCreateContext(DcOf(pbuffer));
  ASSERT_TRUE(wglMakeCurrent(DcOf(pbuffer), own));
  ClearTo(kGreen);
  ASSERT_TRUE(wglMakeCurrent(dc, context) && Bind(pbuffer));
  EXPECT_TRUE(IsColor(Sample(GL_TEXTURE_2D, GL_NEAREST, 0.5f, 0.5f, 0), kGreen));
  wglDeleteContext(own);
}

TEST_F(Pbuffers, EachFaceAndLevelOfACubeIsDrawnByItself) {
  const HPBUFFERARB pbuffer = create(16, 16, Texture(WGL_TEXTURE_CUBE_MAP_ARB, true));
  ASSERT_TRUE(wglMakeCurrent(DcOf(pbuffer), context));
  ClearTo(kRed);
  ASSERT_TRUE(Set(pbuffer, WGL_CUBE_MAP_FACE_ARB, WGL_TEXTURE_CUBE_MAP_NEGATIVE_Y_ARB));
  ClearTo(kGreen);
  ASSERT_TRUE(Set(pbuffer, WGL_MIPMAP_LEVEL_ARB, 1));
  ClearTo(kBlue);
  EXPECT_FALSE(Set(pbuffer, WGL_MIPMAP_LEVEL_ARB, 5));
  EXPECT_EQ(Query(pbuffer, WGL_CUBE_MAP_FACE_ARB), WGL_TEXTURE_CUBE_MAP_NEGATIVE_Y_ARB);

  ASSERT_TRUE(wglMakeCurrent(dc, context) && Bind(pbuffer));
  EXPECT_TRUE(IsColor(Sample(GL_TEXTURE_CUBE_MAP, GL_NEAREST, 1, 0, 0), kRed));
  EXPECT_TRUE(IsColor(Sample(GL_TEXTURE_CUBE_MAP, GL_NEAREST, 0, -1, 0), kGreen));
  glTexParameterf(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_LOD, 1);
  EXPECT_TRUE(IsColor(Sample(GL_TEXTURE_CUBE_MAP, GL_NEAREST_MIPMAP_NEAREST, 0, -1, 0), kBlue));
}

/// The depth buffer of every kind of pbuffer holds what was cleared and drawn, for the depth test and for a read, on
/// each level that is drawn to.
TEST_F(Pbuffers, TheDepthBufferKeepsWhatIsClearedAndDrawn) {
  // Samples serve level 0 alone: the smaller levels are drawn without them, and need a depth buffer of that kind.
  // The software renderer offers no such format.
  const int multisampledFormat = chooseFormat(
      {WGL_DRAW_TO_PBUFFER_ARB, 1, WGL_BIND_TO_TEXTURE_RGBA_ARB, 1, WGL_DEPTH_BITS_ARB, 24, WGL_SAMPLES_ARB, 4});
  const struct {
    const char* name;
    std::vector<int> attributes;
    int level;
    bool multisampled = false;
  } kKinds[] = {
      {"plain", {}, 0},
      {"2D texture", Texture(WGL_TEXTURE_2D_ARB), 0},
      {"mipmapped 2D texture", Texture(WGL_TEXTURE_2D_ARB, true), 0},
      {"level 1 of a mipmapped 2D texture", Texture(WGL_TEXTURE_2D_ARB, true), 1},
      {"rectangle texture", Texture(WGL_TEXTURE_RECTANGLE_VEK), 0},
      {"level 0 of a multisampled mipmapped 2D texture", Texture(WGL_TEXTURE_2D_ARB, true), 0, true},
      {"level 1 of a multisampled mipmapped 2D texture", Texture(WGL_TEXTURE_2D_ARB, true), 1, true},
  };
  const auto readDepth = [](int x, int y) {
    GLfloat depth = -1;
    glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    return depth;
  };
  PresentBeforeTheFirstRead();
  for (const auto& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    if (kind.multisampled && multisampledFormat == 0) continue;
    const int side = 32 >> kind.level;
    const HPBUFFERARB pbuffer = create(32, 32, kind.attributes, kind.multisampled ? multisampledFormat : 0);
    ASSERT_TRUE(pbuffer);
    // A format of its own needs a context of that format.
    const HGLRC drawing = kind.multisampled ? wglCreateContext(DcOf(pbuffer)) : context;
    ASSERT_TRUE(wglMakeCurrent(DcOf(pbuffer), drawing));
    if (kind.level != 0) {
      ASSERT_TRUE(Set(pbuffer, WGL_MIPMAP_LEVEL_ARB, kind.level));
    }
    glViewport(0, 0, side, side);
    glClearDepth(0.25);
    ClearTo(kBlue, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearDepth(1);
    EXPECT_NEAR(readDepth(side - 1, side - 1), 0.25f, 1e-6f);

    // Of the two halves, only the nearer passes the test; what passes writes its depth.
    glEnable(GL_DEPTH_TEST);
    glBegin(GL_QUADS);
    glVertex3f(-1, -1, -0.75f), glVertex3f(1, -1, -0.75f), glVertex3f(1, 0, -0.75f), glVertex3f(-1, 0, -0.75f);
    glColor4fv(kRed.data());
    glVertex3f(-1, 0, 0.5f), glVertex3f(1, 0, 0.5f), glVertex3f(1, 1, 0.5f), glVertex3f(-1, 1, 0.5f);
    glColor4fv(kWhite.data());
    glEnd();
    glDisable(GL_DEPTH_TEST);
    EXPECT_TRUE(Shows(ReadPicture(side, side), [&](int, int y) { return y < side / 2 ? kWhite : kBlue; }));
    EXPECT_NEAR(readDepth(0, 0), 0.125f, 1e-6f);
    EXPECT_NEAR(readDepth(side - 1, side - 1), 0.25f, 1e-6f);
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    if (drawing != context) wglDeleteContext(drawing);
    EXPECT_TRUE(Destroy(pbuffer));
  }
}

/// A smaller level would accumulate into a corner of the buffer that level 0 keeps: it has none.
TEST_F(Pbuffers, OnlyLevelZeroHasTheAccumulationBuffer) {
  const int format = chooseFormat({WGL_ACCUM_BITS_ARB, 64, WGL_BIND_TO_TEXTURE_RGBA_ARB, TRUE});
  const HPBUFFERARB pbuffer = create(16, 16, Texture(WGL_TEXTURE_2D_ARB, true), format);
  ASSERT_TRUE(pbuffer);
  const HGLRC accumulating = wglCreateContext(DcOf(pbuffer));
  ASSERT_TRUE(wglMakeCurrent(DcOf(pbuffer), accumulating));
  ClearTo(kRed);
  glAccum(GL_LOAD, 1);
  ASSERT_TRUE(Set(pbuffer, WGL_MIPMAP_LEVEL_ARB, 1));
  ClearTo(kGreen);
  glAccum(GL_LOAD, 1);
  EXPECT_EQ(glGetError(), GLenum{GL_INVALID_OPERATION});
  glClear(GL_ACCUM_BUFFER_BIT);
  ASSERT_TRUE(Set(pbuffer, WGL_MIPMAP_LEVEL_ARB, 0));
  ClearTo(kBlack);
  glAccum(GL_RETURN, 1);
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  EXPECT_PIXEL(0, 0, kRed);
  EXPECT_PIXEL(15, 15, kRed);
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  wglDeleteContext(accumulating);
  EXPECT_TRUE(Destroy(pbuffer));
}

/// Each road that can sample a texture: the GPU, the software renderer chosen for the whole driver, and a fall back
/// for one draw, forced by a bordered texture on the second unit.
enum class Road { Gpu, SoftwareDriver, BorderFallback };

/// What is drawn into a face and level of the pbuffer, different for each.
Color ColorOf(int face, int level) { return {(1 + face) / 8.0f, (1 + level) / 8.0f, 0.25f, 1}; }

struct BoundImage {
  const char* name;
  int wglTarget;
  bool mipmapped;
  GLenum target;
  /// The faces as glGetTexImage names them; 2D has one.
  std::vector<GLenum> faces;
  /// Texture coordinates that reach the middle of each face.
  std::vector<std::array<float, 3>> towards;
};

const BoundImage kBoundImages[] = {
    {"Plain", WGL_TEXTURE_2D_ARB, false, GL_TEXTURE_2D, {GL_TEXTURE_2D}, {{0.5f, 0.5f, 0}}},
    {"Mipmapped", WGL_TEXTURE_2D_ARB, true, GL_TEXTURE_2D, {GL_TEXTURE_2D}, {{0.5f, 0.5f, 0}}},
    {"Cube",
     WGL_TEXTURE_CUBE_MAP_ARB,
     true,
     GL_TEXTURE_CUBE_MAP,
     {GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_X, GL_TEXTURE_CUBE_MAP_POSITIVE_Y,
      GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, GL_TEXTURE_CUBE_MAP_POSITIVE_Z, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z},
     {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}},
};

class BoundPbufferImages : public Pbuffers, public testing::WithParamInterface<std::tuple<Road, BoundImage>> {
 protected:
  static constexpr int kSide = 16;

  BoundPbufferImages() {
    if (road() == Road::SoftwareDriver) options.privateSettings = "<pickSoftwareICD>1</pickSoftwareICD>";
  }
  Road road() const { return std::get<0>(GetParam()); }
  const BoundImage& image() const { return std::get<1>(GetParam()); }
  int levelCount() const { return image().mipmapped ? std::bit_width(unsigned{kSide}) : 1; }

  /// Clears every face and level of the pbuffer to its own colour.
  void drawEachImage(HPBUFFERARB pbuffer) {
    ASSERT_TRUE(wglMakeCurrent(DcOf(pbuffer), context));
    for (size_t face = 0; face < image().faces.size(); ++face) {
      if (image().target == GL_TEXTURE_CUBE_MAP) {
        ASSERT_TRUE(Set(pbuffer, WGL_CUBE_MAP_FACE_ARB, WGL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + static_cast<int>(face)));
      }
      for (int level = 0; level < levelCount(); ++level) {
        if (image().mipmapped) {
          ASSERT_TRUE(Set(pbuffer, WGL_MIPMAP_LEVEL_ARB, level));
        }
        ClearTo(ColorOf(static_cast<int>(face), level));
      }
    }
    ASSERT_TRUE(wglMakeCurrent(dc, context));
  }

  /// A white texture whose border makes the GPU give every draw that enables it to the software renderer.
  static void EnableBorderedTexture() {
    const std::vector<uint8_t> white(3 * 3 * 4, 255);
    GL_PROC(ActiveTexture)(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 7);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 3, 3, 1, GL_RGBA, GL_UNSIGNED_BYTE, white.data());
    glEnable(GL_TEXTURE_2D);
    GL_PROC(MultiTexCoord2f)(GL_TEXTURE1, 0.5f, 0.5f);
    GL_PROC(ActiveTexture)(GL_TEXTURE0);
  }

  Color sampleLevel(int face, int level) {
    const auto [s, t, r] = image().towards[face];
    glTexParameterf(image().target, GL_TEXTURE_MIN_LOD, static_cast<float>(level));
    return Sample(image().target, image().mipmapped ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST, s, t, r);
  }
};

TEST_P(BoundPbufferImages, AreTheTexturesLevelsOnEveryRoadUntilReleased) {
  const HPBUFFERARB pbuffer = create(kSide, kSide, Texture(image().wglTarget, image().mipmapped));
  ASSERT_TRUE(pbuffer);
  drawEachImage(pbuffer);
  if (road() == Road::BorderFallback) EnableBorderedTexture();
  glBindTexture(image().target, 3);
  ASSERT_TRUE(Bind(pbuffer));

  for (size_t face = 0; face < image().faces.size(); ++face) {
    for (int level = 0; level < levelCount(); ++level) {
      SCOPED_TRACE(testing::Message() << "face " << face << ", level " << level);
      const int side = kSide >> level;
      GLint width = 0, height = 0;
      glGetTexLevelParameteriv(image().faces[face], level, GL_TEXTURE_WIDTH, &width);
      glGetTexLevelParameteriv(image().faces[face], level, GL_TEXTURE_HEIGHT, &height);
      EXPECT_EQ(width, side);
      EXPECT_EQ(height, side);

      std::vector<Color> texels(static_cast<size_t>(side) * side, Color{-1, -1, -1, -1});
      glGetTexImage(image().faces[face], level, GL_RGBA, GL_FLOAT, texels.data());
      const Color expected = ColorOf(static_cast<int>(face), level);
      EXPECT_TRUE(IsColor(texels.front(), expected) && IsColor(texels.back(), expected));
      EXPECT_TRUE(IsColor(sampleLevel(static_cast<int>(face), level), expected));
    }
  }

  const uint8_t texel[4] = {};
  glTexSubImage2D(image().faces.front(), 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  EXPECT_EQ(glGetError(), GLenum{GL_INVALID_OPERATION}) << "only the pbuffer's context changes its images";

  ASSERT_TRUE(Proc<PFNWGLRELEASETEXIMAGEARBPROC>("wglReleaseTexImageARB")(pbuffer, WGL_BACK_LEFT_ARB));
  GLint width = -1;
  glGetTexLevelParameteriv(image().faces.front(), 0, GL_TEXTURE_WIDTH, &width);
  EXPECT_EQ(width, 0);
  EXPECT_TRUE(IsColor(sampleLevel(0, 0), kWhite)) << "an incomplete texture leaves the colour as it was";
}

std::string NameOf(const testing::TestParamInfo<std::tuple<Road, BoundImage>>& info) {
  constexpr const char* kRoads[] = {"Gpu", "SoftwareDriver", "BorderFallback"};
  return std::string(kRoads[static_cast<int>(std::get<0>(info.param))]) + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(, BoundPbufferImages,
                         testing::Combine(testing::Values(Road::Gpu, Road::SoftwareDriver, Road::BorderFallback),
                                          testing::ValuesIn(kBoundImages)),
                         NameOf);

class FloatPbufferImages : public Pbuffers, public testing::WithParamInterface<ChipClass> {
 protected:
  FloatPbufferImages() { options.adapter = GetParam().adapter; }
};

/// A chip that cannot filter float texels leaves a filtered float image to the software renderer, also when the image
/// is a pbuffer's: a black and a white texel, across four pixels.
TEST_P(FloatPbufferImages, AreFilteredAsAsked) {
  const int format = chooseFormat(
      {WGL_PIXEL_TYPE_ARB, WGL_TYPE_RGBA_FLOAT_ARB, WGL_BIND_TO_TEXTURE_RGBA_ARB, TRUE, WGL_DOUBLE_BUFFER_ARB, TRUE});
  const HPBUFFERARB pbuffer = create(2, 1, Texture(WGL_TEXTURE_2D_ARB), format);
  ASSERT_TRUE(pbuffer);
  const HGLRC floating = wglCreateContext(DcOf(pbuffer));
  ASSERT_TRUE(wglMakeCurrent(DcOf(pbuffer), floating));
  glViewport(0, 0, 2, 1);
  ClearTo(kBlack);
  glRectf(0, -1, 1, 1);
  ASSERT_TRUE(wglMakeCurrent(dc, context) && Bind(pbuffer));
  glEnable(GL_TEXTURE_2D);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glViewport(0, 0, 4, 1);
  for (const auto& [filter, weights] :
       {std::pair{GL_NEAREST, std::array{0.0f, 0.0f, 1.0f, 1.0f}}, {GL_LINEAR, std::array{0.0f, 0.25f, 0.75f, 1.0f}}}) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glBegin(GL_QUADS);
    for (const auto& [x, y] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
      glTexCoord2i(x, y);
      glVertex2i(2 * x - 1, 2 * y - 1);
    }
    glEnd();
    for (int x = 0; x < 4; ++x) EXPECT_PIXEL(x, 0, {weights[x], weights[x], weights[x], 1}) << std::hex << filter;
  }
  wglDeleteContext(floating);
  EXPECT_TRUE(Destroy(pbuffer));
}

// Levels generated for a float pbuffer are means, also on a chip that cannot filter float texels: one white texel of
// four makes a quarter grey, where a level drawn unfiltered takes one of the four.
TEST_P(FloatPbufferImages, GenerateTheMeansOfTheirLevels) {
  const int format = chooseFormat(
      {WGL_PIXEL_TYPE_ARB, WGL_TYPE_RGBA_FLOAT_ARB, WGL_BIND_TO_TEXTURE_RGBA_ARB, TRUE, WGL_DOUBLE_BUFFER_ARB, TRUE});
  const HPBUFFERARB pbuffer = create(2, 2, Texture(WGL_TEXTURE_2D_ARB, true), format);
  ASSERT_TRUE(pbuffer);
  const HGLRC floating = wglCreateContext(DcOf(pbuffer));
  ASSERT_TRUE(wglMakeCurrent(DcOf(pbuffer), floating));
  glViewport(0, 0, 2, 2);
  ClearTo(kBlack);
  glRectf(0, 0, 1, 1);
  ASSERT_TRUE(wglMakeCurrent(dc, context) && Bind(pbuffer));
  GL_PROC(GenerateMipmapEXT)(GL_TEXTURE_2D);
  Color texel{};
  glGetTexImage(GL_TEXTURE_2D, 1, GL_RGBA, GL_FLOAT, texel.data());
  EXPECT_TRUE(IsColor(texel, {0.25f, 0.25f, 0.25f, 1}));
  wglDeleteContext(floating);
  EXPECT_TRUE(Destroy(pbuffer));
}

INSTANTIATE_TEST_SUITE_P(, FloatPbufferImages, testing::ValuesIn(kChipClasses), ChipClassName);

struct PbufferSwap {
  const char* name;
  std::vector<int> format;
  std::vector<int> texture;
  /// A swap by copy leaves the frame in the back buffer; an exchange gives it what the front held.
  bool keepsBack;
};

class PbufferSwaps : public Pbuffers, public testing::WithParamInterface<PbufferSwap> {};

/// The front buffer shows each frame after its swap, and the back holds what the swap method leaves there, for a read
/// and for the texture that it serves as.
TEST_P(PbufferSwaps, LeaveTheBackAsTheSwapMethodSays) {
  const PbufferSwap& swap = GetParam();
  // Where linked GPUs take turns at frames, the test's first read swaps what is current: the window, not the pbuffer.
  ReadPixel(0, 0);
  std::vector<int> attributes = {WGL_DOUBLE_BUFFER_ARB, TRUE, WGL_BIND_TO_TEXTURE_RGBA_ARB, TRUE};
  attributes.insert(attributes.end(), swap.format.begin(), swap.format.end());
  const int format = chooseFormat(attributes);
  ASSERT_NE(format, 0);
  const HPBUFFERARB pbuffer = create(16, 16, swap.texture, format);
  ASSERT_TRUE(pbuffer);
  const HGLRC own = wglCreateContext(DcOf(pbuffer));
  ASSERT_TRUE(wglMakeCurrent(DcOf(pbuffer), own));
  glViewport(0, 0, 16, 16);
  glDrawBuffer(GL_FRONT);
  ClearTo(kBlue);
  glDrawBuffer(GL_BACK);
  ClearTo(kGreen);
  const auto read = [](GLenum buffer, int x) {
    glReadBuffer(buffer);
    return ReadPixel(x, 8);
  };
  ASSERT_TRUE(SwapBuffers(DcOf(pbuffer)));
  EXPECT_TRUE(IsColor(read(GL_FRONT, 12), kGreen));
  EXPECT_TRUE(IsColor(read(GL_BACK, 12), swap.keepsBack ? kGreen : kBlue));

  // A second frame draws over part of what the back holds.
  glColor4f(1, 0, 0, 1);
  glRectf(-1, -1, 0, 1);
  ASSERT_TRUE(SwapBuffers(DcOf(pbuffer)));
  EXPECT_TRUE(IsColor(read(GL_FRONT, 4), kRed));
  EXPECT_TRUE(IsColor(read(GL_FRONT, 12), swap.keepsBack ? kGreen : kBlue));
  EXPECT_TRUE(IsColor(read(GL_BACK, 4), swap.keepsBack ? kRed : kGreen));
  EXPECT_TRUE(IsColor(read(GL_BACK, 12), kGreen));

  if (!swap.texture.empty()) {
    ASSERT_TRUE(wglMakeCurrent(dc, context) && Bind(pbuffer));
    glColor4f(1, 1, 1, 1);
    EXPECT_TRUE(IsColor(Sample(GL_TEXTURE_2D, GL_NEAREST, 0.25f, 0.5f, 0), swap.keepsBack ? kRed : kGreen));
    EXPECT_TRUE(IsColor(Sample(GL_TEXTURE_2D, GL_NEAREST, 0.75f, 0.5f, 0), kGreen));
  }
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  wglDeleteContext(own);
}

INSTANTIATE_TEST_SUITE_P(
    , PbufferSwaps,
    testing::Values(
        PbufferSwap{"Exchange", {WGL_SWAP_METHOD_ARB, WGL_SWAP_EXCHANGE_ARB}, {}, false},
        PbufferSwap{"Copy", {WGL_SWAP_METHOD_ARB, WGL_SWAP_COPY_ARB}, {}, true},
        PbufferSwap{"CopyMultisampled", {WGL_SWAP_METHOD_ARB, WGL_SWAP_COPY_ARB, WGL_SAMPLES_ARB, 4}, {}, true},
        PbufferSwap{"CopyTexture",
                    {WGL_SWAP_METHOD_ARB, WGL_SWAP_COPY_ARB},
                    {WGL_TEXTURE_FORMAT_ARB, WGL_TEXTURE_RGBA_ARB, WGL_TEXTURE_TARGET_ARB, WGL_TEXTURE_2D_ARB},
                    true},
        PbufferSwap{"CopyMipmappedTexture",
                    {WGL_SWAP_METHOD_ARB, WGL_SWAP_COPY_ARB},
                    {WGL_TEXTURE_FORMAT_ARB, WGL_TEXTURE_RGBA_ARB, WGL_TEXTURE_TARGET_ARB, WGL_TEXTURE_2D_ARB,
                     WGL_MIPMAP_TEXTURE_ARB, TRUE},
                    true},
        PbufferSwap{"ExchangeTexture",
                    {WGL_SWAP_METHOD_ARB, WGL_SWAP_EXCHANGE_ARB},
                    {WGL_TEXTURE_FORMAT_ARB, WGL_TEXTURE_RGBA_ARB, WGL_TEXTURE_TARGET_ARB, WGL_TEXTURE_2D_ARB},
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

using BufferRegions = GlTest;

TEST_F(BufferRegions, BringBackColorAndDepth) {
  const auto create = Proc<PFNWGLCREATEBUFFERREGIONARBPROC>("wglCreateBufferRegionARB");
  const auto restore = Proc<PFNWGLRESTOREBUFFERREGIONARBPROC>("wglRestoreBufferRegionARB");
  EXPECT_FALSE(create(dc, 0, 0) || create(dc, 1, WGL_DEPTH_BUFFER_BIT_ARB));
  const HANDLE region = create(dc, 0, WGL_BACK_COLOR_BUFFER_BIT_ARB | WGL_DEPTH_BUFFER_BIT_ARB);
  glClearDepth(0.25);
  ClearTo(kRed, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  ASSERT_TRUE(Proc<PFNWGLSAVEBUFFERREGIONARBPROC>("wglSaveBufferRegionARB")(region, -5, 0, 20, 10));
  glClearDepth(1);
  ClearTo(kBlue, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // The saved rectangle begins 5 pixels left of the window: what lay on the window begins 5 pixels into the region.
  ASSERT_TRUE(restore(region, 30, 20, 64, 64, 5, 0));
  const auto inside = [](int x, int y) { return x >= 30 && x < 45 && y >= 20 && y < 30; };
  EXPECT_TRUE(Shows(readBuffer(), [&](int x, int y) { return inside(x, y) ? kRed : kBlue; }));
  glEnable(GL_DEPTH_TEST);
  glRectf(-1, -1, 1, 1);
  EXPECT_TRUE(Shows(readBuffer(), [&](int x, int y) { return inside(x, y) ? kRed : kWhite; }));

  Proc<PFNWGLDELETEBUFFERREGIONARBPROC>("wglDeleteBufferRegionARB")(region);
  EXPECT_FALSE(restore(region, 0, 0, 1, 1, 0, 0));
}

// A save under a menu that reaches past the window's edges keeps what lies on the window, and a restore counts its
// source from the corner that was asked for, so each pixel comes back where it was.
TEST_F(BufferRegions, BringBackEachPixelWhereItWasThoughTheSaveReachedPastTheWindow) {
  struct Case {
    int saveX, saveY, saveWidth, saveHeight;
    int toX, toY, width, height, sourceX, sourceY;
  };
  constexpr Case kCases[] = {
      {-10, -5, 30, 20, -10, -5, 30, 20, 0, 0},  // past the left and bottom, restored where it was
      {-10, -5, 30, 20, 40, 30, 8, 6, 12, 7},    // a part of it, elsewhere
      {50, -8, 30, 20, 50, -8, 30, 20, 0, 0},    // past the right and bottom
      {8, 8, 16, 16, 30, 30, 16, 16, 4, 4},      // wholly on the window
  };
  const auto create = Proc<PFNWGLCREATEBUFFERREGIONARBPROC>("wglCreateBufferRegionARB");
  const auto save = Proc<PFNWGLSAVEBUFFERREGIONARBPROC>("wglSaveBufferRegionARB");
  const auto restore = Proc<PFNWGLRESTOREBUFFERREGIONARBPROC>("wglRestoreBufferRegionARB");
  const auto pictureAt = [](int x, int y) { return Color{x * 4 / 255.0f, y * 4 / 255.0f, 0.5f, 1}; };
  std::vector<uint8_t> picture;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) picture.insert(picture.end(), {uint8_t(x * 4), uint8_t(y * 4), 128, 255});
  const HANDLE region = create(dc, 0, WGL_BACK_COLOR_BUFFER_BIT_ARB);
  for (const Case& c : kCases) {
    GL_PROC(WindowPos2i)(0, 0);
    glDrawPixels(64, 64, GL_RGBA, GL_UNSIGNED_BYTE, picture.data());
    ASSERT_TRUE(save(region, c.saveX, c.saveY, c.saveWidth, c.saveHeight));
    ClearTo(kBlue);
    ASSERT_TRUE(restore(region, c.toX, c.toY, c.width, c.height, c.sourceX, c.sourceY));
    EXPECT_TRUE(Shows(readBuffer(),
                      [&](int x, int y) {
                        const int inSaveX = x - c.toX + c.sourceX, inSaveY = y - c.toY + c.sourceY;
                        const bool restored = x >= c.toX && x < c.toX + c.width && y >= c.toY && y < c.toY + c.height &&
                                              inSaveX < c.saveWidth && inSaveY < c.saveHeight;
                        return restored ? pictureAt(c.saveX + inSaveX, c.saveY + inSaveY) : kBlue;
                      }))
        << "save at " << c.saveX << ", " << c.saveY << ", restore at " << c.toX << ", " << c.toY;
  }
  Proc<PFNWGLDELETEBUFFERREGIONARBPROC>("wglDeleteBufferRegionARB")(region);
}

// A region of the front saved after a swap keeps the frame that the swap showed, also where linked GPUs take turns
// at the frames and the GPU of the next frame did not draw it.
TEST_F(BufferRegions, KeepTheFrontAsTheSwapShowedIt) {
  const HANDLE region =
      Proc<PFNWGLCREATEBUFFERREGIONARBPROC>("wglCreateBufferRegionARB")(dc, 0, WGL_FRONT_COLOR_BUFFER_BIT_ARB);
  ClearTo(kGreen);
  SwapBuffers(dc);
  ASSERT_TRUE(Proc<PFNWGLSAVEBUFFERREGIONARBPROC>("wglSaveBufferRegionARB")(region, 0, 0, 32, 32));
  glDrawBuffer(GL_FRONT);
  ClearTo(kRed);
  ASSERT_TRUE(Proc<PFNWGLRESTOREBUFFERREGIONARBPROC>("wglRestoreBufferRegionARB")(region, 0, 0, 32, 32, 0, 0));
  glFlush();
  const auto expected = [](int x, int y) { return x < 32 && y < 32 ? kGreen : kRed; };
  glReadBuffer(GL_FRONT);
  EXPECT_TRUE(Shows(readBuffer(), expected));
  EXPECT_TRUE(Shows(readScreen(), expected));
  Proc<PFNWGLDELETEBUFFERREGIONARBPROC>("wglDeleteBufferRegionARB")(region);
}

// A region belongs to the context that made it and to its share group. Under another context of the window its handle
// reaches nothing, and never that context's own region of the same name.
TEST_F(BufferRegions, AreNotReachedUnderAContextOfAnotherShareGroup) {
  const auto create = Proc<PFNWGLCREATEBUFFERREGIONARBPROC>("wglCreateBufferRegionARB");
  const auto save = Proc<PFNWGLSAVEBUFFERREGIONARBPROC>("wglSaveBufferRegionARB");
  const auto restore = Proc<PFNWGLRESTOREBUFFERREGIONARBPROC>("wglRestoreBufferRegionARB");
  const auto remove = Proc<PFNWGLDELETEBUFFERREGIONARBPROC>("wglDeleteBufferRegionARB");
  ClearTo(kRed);
  const HANDLE ours = create(dc, 0, WGL_BACK_COLOR_BUFFER_BIT_ARB);
  ASSERT_TRUE(save(ours, 0, 0, 64, 64));
  const HGLRC other = wglCreateContext(dc);
  ASSERT_TRUE(other && wglMakeCurrent(dc, other));
  ClearTo(kGreen);
  const HANDLE theirs = create(dc, 0, WGL_BACK_COLOR_BUFFER_BIT_ARB);
  ASSERT_TRUE(save(theirs, 0, 0, 64, 64));
  ClearTo(kBlue);
  EXPECT_FALSE(restore(ours, 0, 0, 64, 64, 0, 0));
  EXPECT_TRUE(IsFilled(readBuffer(), kBlue));
  remove(ours);
  EXPECT_TRUE(restore(theirs, 0, 0, 64, 64, 0, 0)) << "the other context's region outlives a handle of ours";
  EXPECT_TRUE(IsFilled(readBuffer(), kGreen));
  remove(theirs);
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  wglDeleteContext(other);
}

TEST_F(BufferRegions, HaveGlCommandsToo) {
  EXPECT_EQ(GL_PROC(NewBufferRegion)(4), 0u);
  EXPECT_EQ(glGetError(), GLenum{GL_INVALID_ENUM});
  const GLuint region = GL_PROC(NewBufferRegion)(1);
  ClearTo(kGreen);
  GL_PROC(ReadBufferRegion)(region, 0, 0, 64, 64);
  ClearTo(kRed);
  GL_PROC(DrawBufferRegion)(region, 0, 0, 64, 64, 0, 0);
  EXPECT_TRUE(IsFilled(readBuffer(), kGreen));
  GL_PROC(DeleteBufferRegion)(0);
  EXPECT_EQ(glGetError(), GLenum{GL_INVALID_VALUE});
}

// Linked GPUs that take turns at frames restore in the next frame, on the other GPU, what this one saved.
TEST_F(BufferRegions, BringBackWhatAnEarlierFrameSaved) {
  const HANDLE region = Proc<PFNWGLCREATEBUFFERREGIONARBPROC>("wglCreateBufferRegionARB")(
      dc, 0, WGL_BACK_COLOR_BUFFER_BIT_ARB | WGL_DEPTH_BUFFER_BIT_ARB);
  const GLuint glRegion = GL_PROC(NewBufferRegion)(1);
  for (const int swaps : {1, 2, 3}) {
    glClearDepth(0.25);
    ClearTo(kRed, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ASSERT_TRUE(Proc<PFNWGLSAVEBUFFERREGIONARBPROC>("wglSaveBufferRegionARB")(region, 0, 0, 64, 64));
    ClearTo(kGreen);
    GL_PROC(ReadBufferRegion)(glRegion, 0, 0, 64, 32);
    for (int swap = 0; swap < swaps; ++swap) SwapBuffers(dc);
    glClearDepth(1);
    ClearTo(kBlue, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ASSERT_TRUE(Proc<PFNWGLRESTOREBUFFERREGIONARBPROC>("wglRestoreBufferRegionARB")(region, 0, 0, 64, 64, 0, 0));
    GL_PROC(DrawBufferRegion)(glRegion, 0, 0, 64, 32, 0, 0);
    EXPECT_TRUE(Shows(readBuffer(), [](int, int y) { return y < 32 ? kGreen : kRed; })) << swaps << " swaps";
    // The restored depth, 0.25, keeps a rectangle at 0.5 out and lets one at 0.05 in.
    glEnable(GL_DEPTH_TEST);
    glRectf(-1, -1, 1, 1);
    glColor4f(1, 1, 0, 1);
    glPushMatrix();
    glTranslatef(0, 0, -0.9f);
    glRectf(-1, -1, 1, 1);
    glPopMatrix();
    glColor4f(1, 1, 1, 1);
    glDisable(GL_DEPTH_TEST);
    EXPECT_TRUE(IsFilled(readBuffer(), {1, 1, 0, 1})) << swaps << " swaps";
  }
  GL_PROC(DeleteBufferRegion)(glRegion);
  Proc<PFNWGLDELETEBUFFERREGIONARBPROC>("wglDeleteBufferRegionARB")(region);
}

}  // namespace
}  // namespace vek::test
